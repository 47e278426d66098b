#include "model/tovani_html_bounds.h"

#include "model/tovani_html_input.h"
#include "model/tovani_html_markers.h"
#include "model/tovani_html_parse.h"
#include "model/tovani_html_writer.h"

#include <QtCore/QDebug>
#include <QtCore/QStringView>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace KvoTovani {

namespace {

QString textBoundReason(QtUtils::TextBound bound, const QtUtils::TextLimits& limits)
{
    switch (bound) {
    case QtUtils::TextBound::Characters:
        return QStringLiteral("more than %1 characters of text").arg(limits.maxCharacters);
    case QtUtils::TextBound::Run:
        return QStringLiteral("a run of more than %1 characters without a line break").arg(limits.maxRun);
    case QtUtils::TextBound::ClusterMarks:
        return QStringLiteral("more than %1 marks on one character").arg(limits.maxClusterMarks);
    case QtUtils::TextBound::Within:
        break;
    }
    return {};
}

// Room for what a cut adds: a blank and both visible markers with a blank
// each (the end markers take none).
QtUtils::TextLimits roomForMarkers(QtUtils::TextLimits limits)
{
    const qsizetype room = 3 + shortenedMarker().size() + asTextMarker().size();
    limits.maxCharacters = std::max<qsizetype>(0, limits.maxCharacters - room);
    limits.maxRun = std::max<qsizetype>(0, limits.maxRun - room);
    return limits;
}

// One pass: the parse and the writing, stopped at the first bound passed.
struct BoundPass {
    BoundStop stop = BoundStop::None;
    QString html;  // placeheld; when stopped, cut to within the bounds with room for the markers
    QString reason;
    // The text read passed the characters' bound, or the writing a count
    // (elements, tables, cells, characters written) that more input only
    // raises: the rest of the input would not bring the HTML within.
    bool pastForGood = false;
    // When stopped: the cut has what was open there closed, and is within
    // the bounds less the room for the markers, as it stands.
    bool closed = false;
};

BoundPass normaliseHtml(const QString& placeheld, const HtmlLimits& limits, qsizetype timeLength)
{
    ParseInput input = boundedTags(placeheld, limits);
    if (!input.reason.isEmpty())
        return {BoundStop::AsText, {}, input.reason};
    // A carriage return reads as a line feed, and with one after it as that
    // one, as a browser reads it; the parser keeps it, and Qt's import
    // drops it in "pre", where the bounds would count it.
    input.html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    input.html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const std::unique_ptr<ParsedHtml> parsed = ParsedHtml::parse(input.html.toUtf8());
    if (!parsed)
        return {BoundStop::AsText, {}, QStringLiteral("its parse stopped early (elements nested too deep)")};
    HtmlWriter writer(limits, timeLength, placeheld.size());
    writer.write(parsed->firstNode());
    const bool pastForGood = writer.lineText.size() > limits.text.maxCharacters ||
        (writer.stop == BoundStop::Shorten && !writer.reason.isEmpty());
    if (writer.stop == BoundStop::AsText)
        return {BoundStop::AsText, {}, writer.reason, pastForGood};
    const QtUtils::TextCut whole = QtUtils::cutWithinBounds(writer.lineText, writer.breakText, limits.text);
    if (writer.stop == BoundStop::None && whole.bound == QtUtils::TextBound::Within)
        return {BoundStop::None, std::move(writer.out), {}};
    // The cut keeps room for what follows it.
    const QtUtils::TextCut room =
        QtUtils::cutWithinBounds(writer.lineText, writer.breakText, roomForMarkers(limits.text));
    QString reason =
        whole.bound != QtUtils::TextBound::Within ? textBoundReason(whole.bound, limits.text) : writer.reason;
    if (reason.isEmpty())
        reason = textBoundReason(QtUtils::TextBound::Characters, limits.text);
    const qsizetype keep = room.bound == QtUtils::TextBound::Within
        ? writer.out.size()
        : std::min(writer.out.size(), writer.outAt(room.length));
    BoundPass cut{BoundStop::Shorten, writer.out.left(keep), std::move(reason), pastForGood};
    // Closed here, the cut keeps the structure counted and needs no second
    // parse, unless closing ends more paragraphs than the room holds, leaves
    // a table without cells (the second parse leaves it out) or writes past
    // what may be written.
    const HtmlWriter::Closing closing =
        writer.closingAt(keep, room.bound == QtUtils::TextBound::Within ? writer.lineText.size() : room.length);
    if (closing.edges <= 1 && !closing.leavesTableWithoutCells && keep + closing.tags.size() <= writer.outLimit()) {
        cut.html += closing.tags;
        cut.closed = true;
    }
    return cut;
}

// The rows of the desktop's fonts, where there is a desktop (a GUI
// application). Qt lays "pre" and code out in the fixed font's family at
// the text's size; the fixed font's own size is counted too. Measured again
// only when a font changed: every line is bounded with them.
HtmlRows desktopRows()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QFont text = QGuiApplication::font();
    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // By the fonts' keys: a font kept past the application's end would
    // outlive Qt's font caches.
    thread_local struct {
        QString text;
        QString fixed;
        std::optional<HtmlRows> rows;
    } measured;
    if (measured.rows && measured.text == text.key() && measured.fixed == fixedFont.key())
        return *measured.rows;
    HtmlRows rows;
    rows.text = QFontMetricsF(text).lineSpacing();
    rows.fixed = QFontMetricsF(fixedFont).lineSpacing();
    QFont fixed = fixedFont;
    if (text.pointSizeF() > 0)
        fixed.setPointSizeF(text.pointSizeF());
    else
        fixed.setPixelSize(text.pixelSize());
    rows.fixed = std::max(rows.fixed, QFontMetricsF(fixed).lineSpacing());
    QFont points = text;
    points.setPointSize(72);
    rows.pixelsPerPoint = std::max(1.0, QFontInfo(points).pixelSize() / 72.0);
    measured = {text.key(), fixedFont.key(), rows};
    return rows;
}

}  // namespace

HtmlLimits chatLineLimits()
{
    HtmlLimits limits;
    limits.maxInput = 512 * 1024;
    limits.maxTags = 16384;
    // One tag's length, attributes and longest value, read before any
    // parser: an HTML parser checks a tag's attributes against each other,
    // so one tag of 100,000 attributes held it for most of a minute. A page
    // address of several thousand characters and a tag's few attributes
    // (Qt reads a dozen at most on any tag) pass; the worst tags within
    // parse in about the time of the same bytes of text.
    limits.maxTagLength = 16 * 1024;
    limits.maxAttributes = 32;
    limits.maxValueLength = 8 * 1024;
    // A pasted text of 100 KiB in short lines (some 3,000 of them), no
    // more: Qt's layout of a document taller than 2^23 pixels never ends,
    // and one line takes at most 1/128 of that.
    limits.maxHeight = 64 * 1024;
    limits.rows = desktopRows();
    limits.maxNesting = 100;
    limits.maxTableDepth = 8;
    limits.maxTables = 64;
    limits.maxCells = 4096;
    limits.maxElements = 8192;
    // A pasted text of 100 KiB and its line's name and time, no more: the
    // layout of these characters is most of what the longest line costs,
    // and Qt lays out a text of 200 KiB (of some 5,000 short lines, or of
    // words) in more than a hundred lines' time. Longer pasted texts are
    // shortened, visibly.
    limits.text.maxCharacters = 104 * 1024;
    limits.text.maxRun = 4096;
    limits.text.maxClusterMarks = 16;
    // At the densest stacking the characters' bound then lets about 15 Ki
    // characters through, which lay out in less than a hundred lines' time.
    limits.text.stackedMarkWeight = 8;
    return limits;
}

BoundedHtml boundHtml(const QString& html, const HtmlLimits& limits)
{
    const qsizetype timeLength = timeTextLength();
    // What lies past the input's bound is only looked at for the end
    // markers it holds; a marker it cuts is not one.
    QStringView read = QStringView(html).left(limits.maxInput);
    if (read.size() < html.size() && !read.isEmpty() && read.back().isHighSurrogate())
        read.chop(1);
    const QString placeheld = withPlaceholders(read);
    const QStringView rest = QStringView(html).mid(read.size());
    HtmlInput input = readHtmlInput(placeheld, limits);
    if (!rest.isEmpty() && input.reason.isEmpty())
        input.reason = QStringLiteral("more than %1 characters").arg(limits.maxInput);
    // A line far past the characters' bound is parsed only as far as the
    // bounds read; when that start does not show it past a bound for good
    // (the count was too high), whole.
    BoundPass first;
    if (const qsizetype past = surelyPastText(input.text, limits.text.maxCharacters + 1); past < input.text.size())
        first = normaliseHtml(input.text.left(past), limits, timeLength);
    if (!first.pastForGood)
        first = normaliseHtml(input.text, limits, timeLength);
    if (first.stop == BoundStop::None && input.reason.isEmpty())
        return {withMarkers(first.html), HtmlBound::Within, {}};

    QString reason = first.stop != BoundStop::None ? first.reason : input.reason;
    const bool asText = first.stop == BoundStop::AsText;
    QString kept;
    // Whether kept is written anew whole and within the bounds less the
    // room for the markers added after it, so it stays within them as it
    // stands.
    bool written = false;
    if (asText) {
        bool escapedCut = false;
        const QString escaped = htmlEscapedText(input.text, limits.maxInput, escapedCut);
        const BoundPass text = normaliseHtml(escaped, limits, timeLength);
        kept = text.html + QLatin1Char(' ');
        QString cutReason = text.stop != BoundStop::None ? text.reason : input.reason;
        if (cutReason.isEmpty() && escapedCut)
            cutReason = QStringLiteral("more than %1 characters as text").arg(limits.maxInput);
        if (!cutReason.isEmpty()) {
            kept += shortenedMarker() + QLatin1Char(' ');
            reason += QStringLiteral(", ") + cutReason;
        }
        kept += asTextMarker();
    } else if (first.closed) {
        written = true;
        kept = first.html + QLatin1Char(' ') + shortenedMarker();
    } else {
        // The cut part's open elements are closed first, so the marker
        // stands after them, not inside a table or a link.
        // The cut took room for both visible markers and the block edge
        // after what it closes; only one marker follows.
        HtmlLimits room = limits;
        room.text = roomForMarkers(limits.text);
        ++room.text.maxCharacters;
        ++room.text.maxRun;
        const BoundPass closed = normaliseHtml(first.html, room, timeLength);
        written = closed.stop == BoundStop::None;
        kept = closed.html + QLatin1Char(' ') + shortenedMarker();
    }
    QString whole = placeheld;
    // A server ends the line with them: looked for from the end, a long
    // rest is not read through.
    for (const char16_t end : {cannedEnd, textEnd})
        if (rest.lastIndexOf(lineMarkers[end - firstPlaceholder]) >= 0)
            whole += QChar(end);
    kept += endPlaceholders(kept, whole);
    // Written HTML followed by text reads back as it stands; a part that was
    // cut again still has elements to close.
    if (!written)
        kept = normaliseHtml(kept, limits, timeLength).html;
    return {withMarkers(kept), asText ? HtmlBound::ShownAsText : HtmlBound::Shortened,
            reason + QStringLiteral(", %1 of %2 characters kept").arg(kept.size()).arg(html.size())};
}

QString htmlWithinBounds(const QString& html, const char* what)
{
    return loggedHtml(boundHtml(html, chatLineLimits()), what);
}

QString loggedHtml(BoundedHtml bounded, const char* what)
{
    if (bounded.bound == HtmlBound::Shortened)
        qDebug().noquote() << what << "shortened:" << bounded.reason;
    else if (bounded.bound == HtmlBound::ShownAsText)
        qDebug().noquote() << what << "shown as text:" << bounded.reason;
    return std::move(bounded.html);
}

}  // namespace KvoTovani
