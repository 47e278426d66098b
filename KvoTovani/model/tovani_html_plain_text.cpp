#include "model/tovani_html_plain_text.h"

#include "model/tovani_html_markers.h"

#include <QtCore/QChar>

#include <algorithm>
#include <array>

namespace KvoTovani {

namespace {

// A tag's name as Qt's import reads it: lowered. Names are read for every
// tag of lines of many thousands, so one of ASCII letters (every element's)
// is compared in place, without a lowered copy.
class TagName {
public:
    explicit TagName(QStringView name) : m_name(name)
    {
        if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; })) {
            m_lowered = name.toString().toLower();
            m_name = m_lowered;
        }
    }
    // The name it compares may be its own lowered copy, which a copy of it
    // would not carry along.
    TagName(const TagName&) = delete;
    TagName& operator=(const TagName&) = delete;

    bool is(QLatin1String element) const
    {
        return m_lowered.isNull() ? m_name.compare(element, Qt::CaseInsensitive) == 0 : m_name == element;
    }

private:
    QStringView m_name;
    QString m_lowered;
};

// The elements after whose start or end the text goes on in a row of its own.
bool startsRow(const TagName& name)
{
    static constexpr std::array<QLatin1String, 22> rows = {
        QLatin1String("p"),      QLatin1String("div"),    QLatin1String("li"),         QLatin1String("ul"),
        QLatin1String("ol"),     QLatin1String("dl"),     QLatin1String("dt"),         QLatin1String("dd"),
        QLatin1String("tr"),     QLatin1String("table"),  QLatin1String("pre"),        QLatin1String("h1"),
        QLatin1String("h2"),     QLatin1String("h3"),     QLatin1String("h4"),         QLatin1String("h5"),
        QLatin1String("h6"),     QLatin1String("hr"),     QLatin1String("blockquote"), QLatin1String("address"),
        QLatin1String("center"), QLatin1String("caption")};
    return std::any_of(rows.begin(), rows.end(), [&name](QLatin1String row) { return name.is(row); });
}

// The character an entity stands for, with the length read; none for text
// that is no entity.
std::pair<char32_t, qsizetype> entityAt(QStringView html, qsizetype at)
{
    // No entity read here is longer: the ';' is looked for that far only,
    // or a line of '&' without one would be read to its end at each.
    constexpr qsizetype longest = 13;
    const qsizetype end = html.mid(at, longest).indexOf(QLatin1Char(';'));
    if (end < 0)
        return {0, 0};
    const QStringView name = html.mid(at + 1, end - 1);
    const qsizetype length = end + 1;
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return {0, 0};
        return {char32_t(code), length};
    }
    static constexpr std::array<std::pair<const char*, char32_t>, 6> named = {
        {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U'\u00a0'}}};
    for (const auto& [word, code] : named) {
        if (name == QLatin1String(word))
            return {code, length};
    }
    return {0, 0};
}

}  // namespace

HtmlPlainText readHtmlPlainText(QStringView html, qsizetype maxText)
{
    HtmlPlainText plain;
    QString& text = plain.text;
    int pre = 0;
    const auto breakRow = [&text](bool always) {
        if (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        if (always || (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))))
            text += QLatin1Char('\n');
    };
    const auto blank = [&text] {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')) && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char(' ');
    };
    // Past the text asked for, only the markers are read on.
    const auto full = [&text, maxText] { return maxText >= 0 && text.size() > maxText; };
    for (qsizetype at = 0; at < html.size();) {
        const QChar c = html[at];
        if (const int marker = lineMarkerAt(html, at); marker >= 0) {
            plain.markers.emplace_back(text.size(), marker);
            at += lineMarkers[size_t(marker)].size();
            continue;
        }
        if (c == QLatin1Char('<')) {
            const qsizetype end = html.indexOf(QLatin1Char('>'), at);
            if (end < 0)
                break;
            if (full()) {
                at = end + 1;
                continue;
            }
            QStringView tag = html.mid(at + 1, end - at - 1);
            const bool closing = tag.startsWith(QLatin1Char('/'));
            if (closing)
                tag = tag.mid(1);
            qsizetype nameEnd = 0;
            while (nameEnd < tag.size() && tag[nameEnd].isLetterOrNumber())
                ++nameEnd;
            const TagName name(tag.left(nameEnd));
            if (name.is(QLatin1String("br")))
                breakRow(true);
            else if (startsRow(name))
                breakRow(false);
            else if (name.is(QLatin1String("td")) || name.is(QLatin1String("th")) || name.is(QLatin1String("img")))
                blank();
            if (name.is(QLatin1String("pre")))
                pre = std::max(0, pre + (closing ? -1 : 1));
            at = end + 1;
            continue;
        }
        if (full()) {
            // Markers and tags both begin with '<': what lies before the
            // next one is not read.
            const qsizetype next = html.indexOf(QLatin1Char('<'), at + 1);
            at = next < 0 ? html.size() : next;
            continue;
        }
        if (c == QLatin1Char('&')) {
            const auto [code, length] = entityAt(html, at);
            if (length > 0) {
                text += QString::fromUcs4(&code, 1);
                at += length;
                continue;
            }
        }
        if (pre == 0 &&
            (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QLatin1Char(' '))) {
            blank();
        } else if (c == QLatin1Char('\r')) {
            // A line feed follows or stands for it.
        } else {
            text += c;
        }
        ++at;
    }
    return plain;
}

QString htmlPlainText(const QString& html)
{
    QString text = readHtmlPlainText(html).text;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return text;
}

}  // namespace KvoTovani
