/*
 * Swaps a line's markers for single characters and back, and makes the texts that mark or close a
 * shortened line. withPlaceholders comes first and sees to it that a placeholder in its result
 * stands for a marker; withMarkers puts the markers back at the end. Both rest on one rule: a
 * marker's index in lineMarkers is its placeholder's distance from firstPlaceholder, so the array
 * and the constants must keep the same order.
 */
#include "model/tovani_html_markers.h"

#include "model/tovani_chat_line_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QTime>

#include <algorithm>
#include <utility>

namespace KvoTovani {

namespace {

const char* const boundsContext = "chat line";

// Whether a numeric character reference starts at `at` ("&#" read) and
// stands for a placeholder.
bool referencesPlaceholder(QStringView html, qsizetype at)
{
    qsizetype digit = at + 2;
    const bool hex = digit < html.size() && (html[digit] == QLatin1Char('x') || html[digit] == QLatin1Char('X'));
    if (hex)
        ++digit;
    char32_t value = 0;
    const qsizetype first = digit;
    for (; digit < html.size(); ++digit) {
        const char16_t c = html[digit].unicode();
        int read = -1;
        if (c >= u'0' && c <= u'9')
            read = c - u'0';
        else if (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            read = (c | 0x20) - u'a' + 10;
        if (read < 0)
            break;
        // Held at 0x110000, one past the last code point, so that a long run of digits cannot wrap
        // round into the placeholders' range. "&#57344;" and "&#xE000;" both read as
        // firstPlaceholder.
        value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(read), 0x110000);
    }
    return digit > first && value >= firstPlaceholder && value < firstPlaceholder + lineMarkers.size();
}

// The brackets stay outside the translated words: the translator reads a
// text that begins with "[" as its own markup.
QString visibleMarker(const char* words)
{
    return QLatin1Char('[') + QCoreApplication::translate(boundsContext, words).toHtmlEscaped() + QLatin1Char(']');
}

}  // namespace

bool isMarkerPlaceholder(QChar c)
{
    return c.unicode() >= firstPlaceholder && c.unicode() < firstPlaceholder + lineMarkers.size();
}

int lineMarkerAt(QStringView html, qsizetype at)
{
    // A cheap test before the comparisons, as withPlaceholders asks at nearly every character.
    if (at < 0 || at + 1 >= html.size() || html[at] != QLatin1Char('<') || html[at + 1] != QLatin1Char('-'))
        return -1;
    const QStringView rest = html.mid(at);
    const auto marker =
        std::find_if(lineMarkers.begin(), lineMarkers.end(), [rest](QLatin1String m) { return rest.startsWith(m); });
    return marker == lineMarkers.end() ? -1 : int(marker - lineMarkers.begin());
}

QString withPlaceholders(QStringView html)
{
    QString out;
    out.reserve(html.size());
    // What needs no change is copied in stretches.
    qsizetype copied = 0;
    const auto replace = [&](qsizetype at, qsizetype length, QStringView with) {
        out += html.mid(copied, at - copied);
        out += with;
        copied = at + length;
    };
    for (qsizetype at = 0; at < html.size(); ++at) {
        const QChar c = html[at];
        // A parser drops a NUL here and keeps it there; none is shown.
        if (isMarkerPlaceholder(c) || c.isNull()) {
            replace(at, 1, u"\ufffd");
            continue;
        }
        if (c == QLatin1Char('&') && at + 1 < html.size() && html[at + 1] == QLatin1Char('#') &&
            referencesPlaceholder(html, at)) {
            // Escaping the "&" is enough: "&#57344;" becomes "&amp;#57344;", its tail copied with
            // the next stretch.
            replace(at, 1, u"&amp;");
            continue;
        }
        if (const int marker = lineMarkerAt(html, at); marker >= 0) {
            const char16_t placeholder = firstPlaceholder + char16_t(marker);
            replace(at, lineMarkers[size_t(marker)].size(), QStringView(&placeholder, 1));
            // The loop's own ++at takes the last step: for the 12 characters of "<--!TXTS!-->"
            // this adds 11.
            at += lineMarkers[size_t(marker)].size() - 1;
        }
    }
    out += html.mid(copied);
    return out;
}

QString withMarkers(QStringView placeheld)
{
    QString out;
    out.reserve(placeheld.size() + 64);
    for (const QChar c : placeheld) {
        if (isMarkerPlaceholder(c))
            out += lineMarkers[c.unicode() - firstPlaceholder];
        else
            out += c;
    }
    return out;
}

QString shortenedMarker()
{
    return visibleMarker("line shortened");
}

QString asTextMarker()
{
    return visibleMarker("line shown as text");
}

qsizetype timeTextLength()
{
    // Measured by formatting two sample times and keeping the longer, so the result follows the
    // format smartTodayTimestamp gives.
    qsizetype longest = 0;
    for (const QDate date : {QDate(2000, 12, 31), QDate(2000, 9, 30)})
        longest = std::max(longest, smartTodayTimestamp(QDateTime(date, QTime(23, 59, 59))).size());
    return longest;
}

QString endPlaceholders(QStringView kept, QStringView whole)
{
    QString ends;
    for (const auto& [start, end] : {std::pair{cannedStart, cannedEnd}, std::pair{textStart, textEnd}}) {
        // lastIndexOf gives -1 for what is not found, so a start without a later end counts as
        // open, and a pair that is absent does not. An end that the whole line lacks is not added.
        if (kept.lastIndexOf(QChar(start)) > kept.lastIndexOf(QChar(end)) && whole.contains(QChar(end)))
            ends += QChar(end);
    }
    return ends;
}

}  // namespace KvoTovani
