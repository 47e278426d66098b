#include "model/tovani_html_bounds.h"

#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_parse.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QStringView>
#include <QtCore/QTime>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

const char* const boundsContext = "chat line";

// The markers in the order of their placeholders: characters of the private
// use area that stand for them while the HTML is parsed and written, since
// a parser would read "<--!" as the start of a tag.
const std::array<QLatin1String, 5> lineMarkers{QLatin1String("<--!TIMESTAMP!-->"), QLatin1String("<--!TXTS!-->"),
                                               QLatin1String("<--!TXTE!-->"), QLatin1String("<--!CNS!-->"),
                                               QLatin1String("<--!CNE!-->")};
constexpr char16_t firstPlaceholder = 0xe000;
constexpr char16_t timePlaceholder = firstPlaceholder;
constexpr char16_t textStart = firstPlaceholder + 1;
constexpr char16_t textEnd = firstPlaceholder + 2;
constexpr char16_t cannedStart = firstPlaceholder + 3;
constexpr char16_t cannedEnd = firstPlaceholder + 4;

bool isMarkerPlaceholder(QChar c)
{
    return c.unicode() >= firstPlaceholder && c.unicode() < firstPlaceholder + lineMarkers.size();
}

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
        value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(read), 0x110000);
    }
    return digit > first && value >= firstPlaceholder && value < firstPlaceholder + lineMarkers.size();
}

// The HTML with its markers as placeholders; a placeholder character it
// held itself (or a NUL) becomes U+FFFD and a reference to one shows as
// written, so none passes for a marker.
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
            replace(at, 1, u"&amp;");
            continue;
        }
        if (c == QLatin1Char('<') && at + 1 < html.size() && html[at + 1] == QLatin1Char('-')) {
            const QStringView rest = html.mid(at);
            const auto marker = std::find_if(lineMarkers.begin(), lineMarkers.end(),
                                             [&](QLatin1String m) { return rest.startsWith(m); });
            if (marker != lineMarkers.end()) {
                const char16_t placeholder = firstPlaceholder + (marker - lineMarkers.begin());
                replace(at, marker->size(), QStringView(&placeholder, 1));
                at += marker->size() - 1;
            }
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

// The brackets stay outside the translated words: the translator reads a
// text that begins with "[" as its own markup.
QString visibleMarker(const char* words)
{
    return QLatin1Char('[') + QCoreApplication::translate(boundsContext, words).toHtmlEscaped() + QLatin1Char(']');
}

QString shortenedMarker()
{
    return visibleMarker("line shortened");
}

QString asTextMarker()
{
    return visibleMarker("line shown as text");
}

// The longest text that rendering puts in place of a time marker.
qsizetype timeTextLength()
{
    qsizetype longest = 0;
    for (const QDate date : {QDate(2000, 12, 31), QDate(2000, 9, 30)})
        longest = std::max(longest, smartTodayTimestamp(QDateTime(date, QTime(23, 59, 59))).size());
    return longest;
}

// A control character other than a blank, which a parser reads as U+FFFD
// when it stands as itself but keeps when a reference gives it.
bool isControl(QChar c)
{
    const char16_t code = c.unicode();
    if (code < 0x20)
        return code != u'\t' && code != u'\n' && code != u'\f' && code != u'\r';
    return code >= 0x7f && code <= 0x9f;
}

void appendHtmlEscaped(QString& out, QStringView text, bool inAttribute)
{
    for (const QChar c : text) {
        if (isControl(c))
            out += QChar::ReplacementCharacter;
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (inAttribute && c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else
            out += c;
    }
}

qsizetype escapedLength(QStringView text)
{
    qsizetype length = text.size();
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            length += 4;
        else if (c == QLatin1Char('<') || c == QLatin1Char('>'))
            length += 3;
    }
    return length;
}

enum class TagKind { Dropped, Unwrapped, Inline, Block, Void, BlockVoid };

// The elements the writer knows: those it keeps, and those it leaves out
// with their text. Every other element stands as its content.
enum class Tag {
    Other,
    A,
    Address,
    B,
    Big,
    Blockquote,
    Br,
    Center,
    Cite,
    Code,
    Dd,
    Dfn,
    Div,
    Dl,
    Dt,
    Em,
    Font,
    H1,
    H2,
    H3,
    H4,
    H5,
    H6,
    Head,
    Hr,
    I,
    Img,
    Kbd,
    Li,
    Ol,
    P,
    Pre,
    S,
    Samp,
    Script,
    Small,
    Span,
    Strong,
    Style,
    Sub,
    Sup,
    Table,
    Tbody,
    Td,
    Template,
    Tfoot,
    Th,
    Thead,
    Title,
    Tr,
    Tt,
    U,
    Ul,
    Var,
};

struct QtTagRule {
    const char* name = nullptr;
    Tag tag = Tag::Other;
    TagKind kind = TagKind::Unwrapped;
};

// The closed set: the tags of Qt's rich text that lines, server messages and
// the details pane use, as written, and how the layout sees each: a block
// starts and ends a run of text ("address" is no block to Qt). Scripts,
// styles, titles and templates are left out with their text. "nobr" is not
// among them. Sorted by name.
constexpr std::array<QtTagRule, 53> qtTagRules{{
    {"a", Tag::A, TagKind::Inline},
    {"address", Tag::Address, TagKind::Inline},
    {"b", Tag::B, TagKind::Inline},
    {"big", Tag::Big, TagKind::Inline},
    {"blockquote", Tag::Blockquote, TagKind::Block},
    {"br", Tag::Br, TagKind::BlockVoid},
    {"center", Tag::Center, TagKind::Block},
    {"cite", Tag::Cite, TagKind::Inline},
    {"code", Tag::Code, TagKind::Inline},
    {"dd", Tag::Dd, TagKind::Block},
    {"dfn", Tag::Dfn, TagKind::Inline},
    {"div", Tag::Div, TagKind::Block},
    {"dl", Tag::Dl, TagKind::Block},
    {"dt", Tag::Dt, TagKind::Block},
    {"em", Tag::Em, TagKind::Inline},
    {"font", Tag::Font, TagKind::Inline},
    {"h1", Tag::H1, TagKind::Block},
    {"h2", Tag::H2, TagKind::Block},
    {"h3", Tag::H3, TagKind::Block},
    {"h4", Tag::H4, TagKind::Block},
    {"h5", Tag::H5, TagKind::Block},
    {"h6", Tag::H6, TagKind::Block},
    {"head", Tag::Head, TagKind::Dropped},
    {"hr", Tag::Hr, TagKind::BlockVoid},
    {"i", Tag::I, TagKind::Inline},
    {"img", Tag::Img, TagKind::Void},
    {"kbd", Tag::Kbd, TagKind::Inline},
    {"li", Tag::Li, TagKind::Block},
    {"ol", Tag::Ol, TagKind::Block},
    {"p", Tag::P, TagKind::Block},
    {"pre", Tag::Pre, TagKind::Block},
    {"s", Tag::S, TagKind::Inline},
    {"samp", Tag::Samp, TagKind::Inline},
    {"script", Tag::Script, TagKind::Dropped},
    {"small", Tag::Small, TagKind::Inline},
    {"span", Tag::Span, TagKind::Inline},
    {"strong", Tag::Strong, TagKind::Inline},
    {"style", Tag::Style, TagKind::Dropped},
    {"sub", Tag::Sub, TagKind::Inline},
    {"sup", Tag::Sup, TagKind::Inline},
    {"table", Tag::Table, TagKind::Block},
    {"tbody", Tag::Tbody, TagKind::Block},
    {"td", Tag::Td, TagKind::Block},
    {"template", Tag::Template, TagKind::Dropped},
    {"tfoot", Tag::Tfoot, TagKind::Block},
    {"th", Tag::Th, TagKind::Block},
    {"thead", Tag::Thead, TagKind::Block},
    {"title", Tag::Title, TagKind::Dropped},
    {"tr", Tag::Tr, TagKind::Block},
    {"tt", Tag::Tt, TagKind::Inline},
    {"u", Tag::U, TagKind::Inline},
    {"ul", Tag::Ul, TagKind::Block},
    {"var", Tag::Var, TagKind::Inline},
}};

static_assert(std::is_sorted(qtTagRules.begin(), qtTagRules.end(), [](const QtTagRule& a, const QtTagRule& b) {
    return std::string_view(a.name) < std::string_view(b.name);
}));

// The parser gives names in lower case.
QtTagRule qtTagRule(const xmlNode& node)
{
    const QLatin1String name(reinterpret_cast<const char*>(node.name));
    const auto found =
        std::lower_bound(qtTagRules.begin(), qtTagRules.end(), name,
                         [](const QtTagRule& rule, QLatin1String wanted) { return QLatin1String(rule.name) < wanted; });
    return found != qtTagRules.end() && QLatin1String(found->name) == name ? *found : QtTagRule{};
}

// Whether an element stands where Qt's import reads it as what it is, in
// the element written around it: a list item outside its list reads as the
// end of what is open, and so do a table's parts outside their table.
bool inItsContext(Tag tag, Tag written)
{
    switch (tag) {
    case Tag::Dt:
    case Tag::Dd:
        return written == Tag::Dl;
    case Tag::Li:
        return written == Tag::Ul || written == Tag::Ol;
    case Tag::Tbody:
    case Tag::Thead:
    case Tag::Tfoot:
        return written == Tag::Table;
    case Tag::Tr:
        return written == Tag::Table || written == Tag::Tbody || written == Tag::Thead || written == Tag::Tfoot;
    case Tag::Td:
    case Tag::Th:
        return written == Tag::Tr;
    default:
        return true;
    }
}

// Whether the parser, reading `opened` start in `written`, closes `written`
// first (a paragraph where a list starts, bold where a cell starts). The
// parse never nests them so, but an element left out between them would:
// written so, they would read back otherwise.
bool parserCloses(const char* written, Tag writtenTag, const char* opened)
{
    if (std::strcmp(written, opened) == 0)
        return writtenTag == Tag::P || writtenTag == Tag::Li || writtenTag == Tag::Dt || writtenTag == Tag::Dd ||
            writtenTag == Tag::Tr || writtenTag == Tag::Td || writtenTag == Tag::Th;
    xmlNode probe{};
    probe.type = XML_ELEMENT_NODE;
    probe.name = reinterpret_cast<const xmlChar*>(opened);
    return htmlAutoCloseTag(nullptr, reinterpret_cast<const xmlChar*>(written), &probe) == 1;
}

// An attribute's value as the parser read it (references resolved).
QString attributeText(const xmlAttr& attribute)
{
    QString value;
    for (const xmlNode* part = attribute.children; part; part = part->next)
        if (part->type == XML_TEXT_NODE && part->content)
            value += QString::fromUtf8(reinterpret_cast<const char*>(part->content));
    return value;
}

std::optional<QString> attributeValue(const xmlNode& node, const char* name)
{
    for (const xmlAttr* attribute = node.properties; attribute; attribute = attribute->next)
        if (xmlStrEqual(attribute->name, reinterpret_cast<const xmlChar*>(name)))
            return attributeText(*attribute);
    return std::nullopt;
}

// A span as written: at least 1, at most `most`.
qsizetype cellSpan(const xmlNode& node, const char* name, qsizetype most)
{
    const std::optional<QString> value = attributeValue(node, name);
    const qsizetype read = value ? value->trimmed().toLongLong() : 1;
    return std::clamp<qsizetype>(read, 1, most);
}

// A length as written: a number of pixels within [0, most], or a share of
// the width up to all of it; nullopt for what is neither.
std::optional<QString> clampedLength(QStringView value, int most)
{
    QStringView number = value.trimmed();
    const bool share = number.endsWith(QLatin1Char('%'));
    if (share)
        number.chop(1);
    if (number.endsWith(QLatin1String("px")))
        number.chop(2);
    bool read = false;
    const double length = number.toDouble(&read);
    if (!read || !(length >= 0))
        return std::nullopt;
    if (share)
        return QString::number(int(std::min(length, 100.0))) + QLatin1Char('%');
    return QString::number(int(std::min(length, double(most))));
}

// The most of a picture's side, in pixels: more than the pane is wide, so
// a picture shows whole; its height counts toward the line's.
constexpr int maxImageSide = 1024;
// The most of a table's border, padding and spacing, in pixels: each adds
// to every row's height.
constexpr int maxTableSpacing = 16;
// The largest font, in pixels or points: larger ones make every line as tall.
constexpr int maxFontSize = 48;

// A font size in a style: pixels or points up to maxFontSize, nothing else.
std::optional<QString> clampedFontSize(QStringView value)
{
    QStringView number = value.trimmed();
    QLatin1String unit;
    for (const QLatin1String known : {QLatin1String("px"), QLatin1String("pt")})
        if (number.endsWith(known))
            unit = known;
    if (unit.isEmpty())
        return std::nullopt;
    number.chop(unit.size());
    bool read = false;
    const double size = number.toDouble(&read);
    if (!read || !(size > 0))
        return std::nullopt;
    return QString::number(int(std::clamp(size, 1.0, double(maxFontSize)))) + unit;
}

// What a style may set: colours, the font's weight, style and decoration,
// alignment, and the font's face and size, which count (fontWeight). None
// that moves or sizes a block (margins, padding, heights, line heights,
// widths), keeps text from wrapping ("white-space") or names a resource.
// A property that is not plainly named (an escape or a comment could spell
// another) is left out.
QString closedStyle(QStringView style, bool& setsFont)
{
    static const std::array<QLatin1String, 9> kept{
        QLatin1String("background-color"), QLatin1String("color"),           QLatin1String("font-family"),
        QLatin1String("font-size"),        QLatin1String("font-style"),      QLatin1String("font-weight"),
        QLatin1String("text-align"),       QLatin1String("text-decoration"), QLatin1String("vertical-align")};
    QString out;
    for (const QStringView declaration : style.split(QLatin1Char(';'))) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon).trimmed().toString().toLower();
        if (std::find(kept.begin(), kept.end(), property) == kept.end())
            continue;
        QString value = declaration.mid(colon + 1).trimmed().toString();
        if (value.contains(QLatin1Char('(')) || value.contains(QLatin1Char('\\')) || value.contains(QLatin1Char('/')))
            continue;
        if (property == QLatin1String("font-size")) {
            const std::optional<QString> size = clampedFontSize(value);
            if (!size)
                continue;
            value = *size;
        }
        if (property.startsWith(QLatin1String("font-f")) || property == QLatin1String("font-size"))
            setsFont = true;
        if (!out.isEmpty())
            out += QLatin1Char(';');
        out += property + QLatin1Char(':') + value;
    }
    return out;
}

// The attributes Qt's rich text reads on some tag and that lines need, each
// as written: sizes clamped, a style kept to what closedStyle allows.
// "nowrap", "class", "id" and "background" are not among them, nor a height
// other than a picture's (a table's makes it as tall).
std::optional<QString> keptAttribute(Tag tag, QLatin1String name, const QString& value, bool& setsFont)
{
    static const std::array<QLatin1String, 12> asWritten{
        QLatin1String("align"), QLatin1String("alt"),  QLatin1String("bgcolor"), QLatin1String("color"),
        QLatin1String("dir"),   QLatin1String("href"), QLatin1String("name"),    QLatin1String("src"),
        QLatin1String("start"), QLatin1String("type"), QLatin1String("valign"),  QLatin1String("value")};
    if (std::find(asWritten.begin(), asWritten.end(), name) != asWritten.end())
        return value;
    if (name == QLatin1String("face") || name == QLatin1String("size")) {
        setsFont = true;
        return value;
    }
    if (name == QLatin1String("style")) {
        const QString style = closedStyle(value, setsFont);
        return style.isEmpty() ? std::nullopt : std::optional<QString>(style);
    }
    if (name == QLatin1String("width"))
        return clampedLength(value, maxImageSide);
    if (name == QLatin1String("height") && tag == Tag::Img)
        return clampedLength(QString(value).remove(QLatin1Char('%')), maxImageSide);
    if (name == QLatin1String("border") || name == QLatin1String("cellpadding") || name == QLatin1String("cellspacing"))
        return clampedLength(QString(value).remove(QLatin1Char('%')), maxTableSpacing);
    return std::nullopt;
}

// A line's height as the height's bound counts it, in pixels: the text's
// own lines at the pane's font.
constexpr int lineHeight = 16;
// The lines a cut may add (the marker after a closed block).
constexpr qsizetype roomLines = 1;

// What one element of a kind weighs against the elements' bound. Qt's
// layout of most elements grows with their number, but of list items in
// one list, pictures, fonts of their own and markers (which Qt reads as
// elements it does not know) with its square. Each weight lets through as
// many as the pane lays out in at most a hundred ordinary lines' time
// (bench/bench_chat_line_bounds.cpp): 1,365 list items, 512 pictures (one
// pixel each, in place of what they name), 512 fonts, 2,048 markers, 2,048
// links (a link costs the pane about four "<b>").
constexpr qsizetype listItemWeight = 6;
constexpr qsizetype imageWeight = 16;
constexpr qsizetype fontWeight = 16;
constexpr qsizetype markerWeight = 4;
constexpr qsizetype linkWeight = 4;

qsizetype elementWeight(Tag tag)
{
    switch (tag) {
    case Tag::Li:
    case Tag::Dt:
    case Tag::Dd:
        return listItemWeight;
    case Tag::Img:
        return imageWeight;
    case Tag::A:
        return linkWeight;
    default:
        return 1;
    }
}

// Where Qt begins a line of its own in text, in "pre" or out of it: the
// line and paragraph separators, and the characters Qt's text document
// keeps for a frame's start and end.
bool startsLine(QChar c)
{
    const char16_t code = c.unicode();
    return code == 0x2028 || code == 0x2029 || code == 0xfdd0 || code == 0xfdd1;
}

enum class BoundStop { None, Shorten, AsText };

// A table as Qt lays it out: rows times its widest row; a cell spanning rows
// may widen every row after it, and may add rows at the end.
struct TableShape {
    qsizetype weight = 1;  // what one of its cells counts: laying out a table in a table doubles its work
    qsizetype rows = 0;
    qsizetype extraRows = 0;
    qsizetype columns = 0;
    qsizetype rowColumns = 0;
    qsizetype spanningColumns = 0;

    qsizetype cells() const { return (rows + extraRows) * columns * weight; }
};

// Where a stretch of the written text stands in the output.
struct TextAnchor {
    qsizetype text = 0;  // in lineText
    qsizetype out = 0;
    QString raw;  // as given, before escaping; a time placeholder alone
};

// Writes a parsed fragment back as HTML of the tags Qt knows, counting the
// structure as it goes and stopping before the first element past a
// bound. lineText is the text as the layout reads it: markers filled in, a
// paragraph separator where Qt's import surely begins a new block and at
// each line break, blanks outside "pre" as spaces. Where a block that holds
// text closes, Qt begins a new one only if text with a visible character
// comes next; otherwise the text after runs on in that block's line, as
// counted.
class HtmlWriter {
public:
    // `inputSize`: the length of the HTML read, to size the buffers once.
    HtmlWriter(const HtmlLimits& limits, qsizetype timeLength, qsizetype inputSize)
        : m_limits(limits),
          m_timeLength(timeLength)
    {
        out.reserve(std::min(inputSize, m_limits.maxInput));
        lineText.reserve(std::min(inputSize, m_limits.text.maxCharacters + 1));
        breakText.reserve(lineText.capacity());
    }

    void write(const xmlNode* first)
    {
        nodes(first, 1, false);
        countMayBeEdges();
    }

    QString out;
    QString lineText;
    // lineText as the layout breaks it: what "pre" keeps whole written
    // without break opportunities.
    QString breakText;
    BoundStop stop = BoundStop::None;
    QString reason;

    // The length of out up to the text's position `at` of lineText.
    qsizetype outAt(qsizetype at) const
    {
        auto after = std::upper_bound(m_anchors.begin(), m_anchors.end(), at,
                                      [](qsizetype value, const TextAnchor& anchor) { return value < anchor.text; });
        if (after == m_anchors.begin())
            return 0;
        const TextAnchor& anchor = *(after - 1);
        if (anchor.raw.size() == 1 && anchor.raw[0] == QChar(timePlaceholder))
            return anchor.out + (at >= anchor.text + m_timeLength ? 1 : 0);
        return anchor.out + escapedLength(QStringView(anchor.raw).left(at - anchor.text));
    }

    // The end tags of the elements open at `at` of out (between tags, as
    // outAt gives it), innermost first, and how many of them are blocks that
    // hold text before `text` of lineText: each ends a paragraph there.
    struct Closing {
        QString tags;
        qsizetype edges = 0;
    };

    Closing closingAt(qsizetype at, qsizetype text) const
    {
        Closing closing;
        for (auto element = m_written.rbegin(); element != m_written.rend(); ++element) {
            if (element->opened > at || (element->closed >= 0 && element->closed < at))
                continue;
            closing.tags += QLatin1String("</") + QLatin1String(element->name) + QLatin1Char('>');
            if (element->block && element->textBefore < text)
                ++closing.edges;
        }
        return closing;
    }

    // What is written is read again as it stands, within the input's bound,
    // with room for the end tags and markers a cut adds.
    qsizetype outLimit() const { return m_limits.maxInput - 16 * m_limits.maxNesting - 64; }

private:
    void stopWith(BoundStop how, QString why)
    {
        stop = how;
        reason = std::move(why);
    }

    // Where Qt's import surely begins a new block.
    void blockEdge()
    {
        lineText += QChar(QChar::ParagraphSeparator);
        breakText += QChar(QChar::ParagraphSeparator);
        countMayBeEdges();
        m_afterBlock = AfterBlock::None;
        m_blockWhole = false;
        m_blanksLeftOut = false;
    }

    // A line break within the block: the block keeps its lines whole or not.
    void lineBreak()
    {
        lineText += QChar(QChar::ParagraphSeparator);
        breakText += QChar(QChar::ParagraphSeparator);
        countMayBeEdges();
        m_afterBlock = AfterBlock::None;
    }

    // The block edges Qt may have made in the line since the last break,
    // counted as characters where the line breaks anyway.
    void countMayBeEdges()
    {
        lineText += QString(m_mayBeEdges, QChar(QChar::ParagraphSeparator));
        breakText += QString(m_mayBeEdges, QChar(QChar::ParagraphSeparator));
        m_mayBeEdges = 0;
    }

    // Where Qt's import may go on in the block of the text before: counted
    // as that line run on (kept whole if that block keeps its lines whole),
    // and the block edge it may make as a character at the next break.
    void mayRunOn()
    {
        m_afterBlock = AfterBlock::None;
        ++m_mayBeEdges;
    }

    // After a closed block, the text that follows (`visible`: with a
    // character other than a blank) begins a new block; blanks run on.
    void textFollows(bool visible)
    {
        if (m_afterBlock != AfterBlock::None) {
            if (visible)
                blockEdge();
            else
                mayRunOn();
        }
    }

    void nodes(const xmlNode* first, int nesting, bool pre)
    {
        for (const xmlNode* at = first; at && stop == BoundStop::None; at = at->next)
            node(*at, nesting, pre);
    }

    void node(const xmlNode& node, int nesting, bool pre)
    {
        switch (node.type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // Qt's import shows no text between a table's rows and cells
            // (blanks, a caption's words). A carriage return that a
            // reference kept through the parse is written as the line feed
            // it reads back as, so it is counted as one.
            if (!m_inTableStructure)
                text(QString::fromUtf8(reinterpret_cast<const char*>(node.content))
                         .replace(QLatin1Char('\r'), QLatin1Char('\n')),
                     pre);
            return;
        case XML_ELEMENT_NODE:
            element(node, nesting, pre);
            return;
        default:
            return;
        }
    }

    void text(const QString& text, bool pre)
    {
        if (lineText.size() > m_limits.text.maxCharacters) {
            stopWith(BoundStop::Shorten, {});
            return;
        }
        qsizetype start = 0;
        for (qsizetype at = 0; at <= text.size() && stop == BoundStop::None; ++at) {
            if (at < text.size() && !isMarkerPlaceholder(text[at]) && !startsLine(text[at]))
                continue;
            plainText(QStringView(text).mid(start, at - start), pre);
            start = at + 1;
            if (at == text.size() || stop != BoundStop::None)
                continue;
            if (startsLine(text[at])) {
                // Where Qt would begin a line of the text's own, the line
                // breaks within its block, as at a "<br>".
                if (weigh(1, 1))
                    voidElement(Tag::Br, QLatin1String("br"), {}, 0);
                continue;
            }
            if (!weighMarker(text[at].unicode()))
                continue;
            {
                if (text[at] == QChar(timePlaceholder)) {
                    textFollows(true);
                    m_anchors.push_back({lineText.size(), out.size(), QString(text[at])});
                    lineText += QString(m_timeLength, QLatin1Char('0'));
                    m_textWritten += m_timeLength;
                    m_blanksLeftOut = false;
                    breakText += QString(m_timeLength, QLatin1Char('0'));
                } else if (m_afterBlock == AfterBlock::Closed) {
                    // Qt reads the other markers as elements it does not know.
                    m_afterBlock = AfterBlock::Opened;
                }
                out += text[at];
            }
        }
    }

    void stopWritten()
    {
        stopWith(BoundStop::Shorten, QStringLiteral("more than %1 characters written").arg(outLimit()));
    }

    void plainText(QStringView text, bool pre)
    {
        if (text.isEmpty())
            return;
        // The text bounds read one character past the characters' bound and
        // no further: the rest is not written only to be cut.
        if (const qsizetype room = m_limits.text.maxCharacters + 1 - lineText.size(); text.size() > room) {
            text = text.left(std::max<qsizetype>(0, room));
            if (!text.isEmpty() && text.back().isHighSurrogate())
                text.chop(1);
            stopWith(BoundStop::Shorten, {});
        }
        // In "pre" each line feed is a line of the height.
        if (pre) {
            for (qsizetype at = 0, feeds = 0; at < text.size(); ++at) {
                if (text[at] == QLatin1Char('\n') && m_lines + ++feeds > maxLines()) {
                    text = text.left(at);
                    stopWith(BoundStop::Shorten, tallerReason());
                    break;
                }
            }
            m_lines += text.count(QLatin1Char('\n'));
        }
        if (out.size() + escapedLength(text) > outLimit()) {
            qsizetype fits = 0;
            for (qsizetype written = out.size(); fits < text.size(); ++fits) {
                written += escapedLength(text.mid(fits, 1));
                if (written > outLimit())
                    break;
            }
            if (fits > 0 && fits < text.size() && text[fits - 1].isHighSurrogate())
                --fits;
            stopWritten();
            text = text.left(fits);
        }
        // After a table left out, Qt leaves out the blanks that follow too,
        // so they are not written.
        if (m_blanksLeftOut && !pre) {
            while (!text.isEmpty() && text.front().isSpace() && text.front() != QChar(QChar::Nbsp) &&
                   text.front() != QChar(QChar::ParagraphSeparator))
                text = text.mid(1);
            if (text.isEmpty()) {
                if (m_afterBlock != AfterBlock::None)
                    mayRunOn();
                return;
            }
        }
        m_blanksLeftOut = false;
        if (!text.isEmpty())
            textFollows(std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }));
        m_anchors.push_back({lineText.size(), out.size(), text.toString()});
        m_textWritten += text.size();
        appendHtmlEscaped(out, text, false);
        for (const QChar c : text) {
            // Outside "pre" Qt's import reads every blank as a space, the
            // Unicode spaces too but the no-break one, and the layout
            // breaks as at that space: not between the digits around it
            // (Qt keeps "22 22" whole, where a thin space would break); in
            // "pre" only a line feed breaks, and in a block that keeps its
            // lines whole nothing does.
            const bool blank = c.isSpace() && c != QChar(QChar::Nbsp) && !isControl(c);
            const QChar shown = isControl(c) ? QChar(QChar::ReplacementCharacter) : c;
            if (pre) {
                lineText += shown;
                breakText += c == QLatin1Char('\n') ? c : QChar(QLatin1Char('x'));
            } else {
                lineText += blank ? QChar(QLatin1Char(' ')) : shown;
                breakText += m_blockWhole ? QChar(QLatin1Char('x')) : blank ? QChar(QLatin1Char(' ')) : shown;
            }
        }
    }

    void element(const xmlNode& node, int nesting, bool pre)
    {
        if (nesting > m_limits.maxNesting) {
            stopWith(BoundStop::AsText, QStringLiteral("elements nested more than %1 deep").arg(m_limits.maxNesting));
            return;
        }
        QtTagRule rule = qtTagRule(node);
        if (rule.kind == TagKind::Dropped)
            return;
        // An element where Qt's import would not read it as what it is
        // stands as its content alone.
        if (!inItsContext(rule.tag, m_writtenTag))
            rule = {};
        // A link in a link, which misnested HTML can parse to, would read
        // back as two links side by side and more elements: it stands as
        // its content.
        const Tag tag = rule.tag;
        if (tag == Tag::A && m_inLink)
            rule = {};
        if (rule.kind != TagKind::Unwrapped && m_writtenName && parserCloses(m_writtenName, m_writtenTag, rule.name))
            rule = {};
        if (rule.kind == TagKind::Unwrapped) {
            nodes(node.children, nesting + 1, pre);
            return;
        }
        // Between a table's rows and cells Qt's import shows no text, and
        // reads another table as one nested deeper than it stands: only the
        // table's own parts are written there.
        if (m_inTableStructure && !isTablePart(tag))
            return;
        bool setsFont = false;
        qsizetype imageLines = 0;
        const QString written = attributes(node, tag, setsFont, imageLines);
        // Each element pays up front for the lines it may add: a block its
        // start and the edge after it (a cell's lines are its row's), a
        // line break or a rule its line, a picture its height, and what
        // follows a closed block the line that may run on after it.
        qsizetype lines = m_afterBlock != AfterBlock::None ? 1 : 0;
        if (rule.kind == TagKind::Block)
            lines = tag == Tag::Td || tag == Tag::Th ? 0 : 2;
        else if (rule.kind == TagKind::BlockVoid)
            lines = 1;
        else if (rule.kind == TagKind::Void)
            lines += imageLines;
        if (!weigh(elementWeight(tag) + (setsFont ? fontWeight : 0), lines))
            return;
        if (tag == Tag::Table && !openTable())
            return;
        if ((tag == Tag::Tr || tag == Tag::Td || tag == Tag::Th) && !m_tables.empty() && !addToTable(node, tag))
            return;
        if (rule.kind == TagKind::Void || rule.kind == TagKind::BlockVoid) {
            voidElement(tag, QLatin1String(rule.name), written, pre);
            return;
        }
        openElement(tag, rule.kind, pre);
        const qsizetype textBefore = m_textWritten;
        const qsizetype before = out.size();
        out += QLatin1Char('<') + QLatin1String(rule.name) + written + QLatin1Char('>');
        if (out.size() > outLimit()) {
            out.truncate(before);
            stopWritten();
            return;
        }
        const std::size_t index = m_written.size();
        m_written.push_back({rule.name, out.size(), -1, textBefore, rule.kind == TagKind::Block});
        const bool inTableStructure = std::exchange(m_inTableStructure, isTableStructure(tag));
        const bool inLink = std::exchange(m_inLink, m_inLink || tag == Tag::A);
        const Tag writtenTag = std::exchange(m_writtenTag, tag);
        const char* writtenName = std::exchange(m_writtenName, rule.name);
        nodes(node.children, nesting + 1, pre || tag == Tag::Pre);
        m_inTableStructure = inTableStructure;
        m_inLink = inLink;
        m_writtenTag = writtenTag;
        m_writtenName = writtenName;
        if (stop != BoundStop::None)
            return;
        m_written[index].closed = out.size();
        out += QLatin1String("</") + QLatin1String(rule.name) + QLatin1Char('>');
        closeElement(tag, rule.kind, m_textWritten > textBefore);
        if (tag == Tag::Table) {
            m_closedCells += m_tables.back().cells();
            m_tables.pop_back();
        }
    }

    // A picture, a line break or a rule, weighed already.
    void voidElement(Tag tag, QLatin1String name, const QString& written, bool pre)
    {
        openElement(tag, tag == Tag::Img ? TagKind::Void : TagKind::BlockVoid, pre);
        const qsizetype before = out.size();
        out += QLatin1Char('<') + name + written + QLatin1Char('>');
        if (out.size() > outLimit()) {
            out.truncate(before);
            stopWritten();
            return;
        }
        // A picture is one character of the text, one the layout may break
        // around. After a closed block it goes on that block's line.
        if (tag == Tag::Img) {
            if (m_afterBlock != AfterBlock::None)
                mayRunOn();
            lineText += QChar(QChar::ObjectReplacementCharacter);
            ++m_textWritten;
            m_blanksLeftOut = false;
            breakText += pre || m_blockWhole ? QChar(QLatin1Char('x')) : QChar(QChar::ObjectReplacementCharacter);
        } else if (tag == Tag::Br) {
            lineBreak();
        } else {
            blockEdge();
        }
    }

    // A marker other than the time's weighs as an element; a start marker
    // pays for its end too, which a cut puts back after what it keeps.
    bool weighMarker(char16_t marker)
    {
        if (marker == timePlaceholder)
            return true;
        if (marker == textStart || marker == cannedStart) {
            if (!weigh(2 * markerWeight, 0))
                return false;
            ++m_openMarkers[marker == cannedStart];
            return true;
        }
        qsizetype& open = m_openMarkers[marker == cannedEnd];
        if (open > 0) {
            --open;
            return true;
        }
        return weigh(markerWeight, 0);
    }

    qsizetype maxLines() const { return m_limits.maxHeight / lineHeight - roomLines; }

    QString tallerReason() const { return QStringLiteral("taller than %1 pixels").arg(m_limits.maxHeight); }

    // Counts an element's (or a marker's) weight and the lines it may add;
    // false, and stopped, past the elements' or the height's bound.
    bool weigh(qsizetype weight, qsizetype lines)
    {
        if (m_elements + weight > m_limits.maxElements) {
            stopWith(BoundStop::Shorten, QStringLiteral("more than %1 in elements' weight").arg(m_limits.maxElements));
            return false;
        }
        if (m_lines + lines > maxLines()) {
            stopWith(BoundStop::Shorten, tallerReason());
            return false;
        }
        m_elements += weight;
        m_lines += lines;
        return true;
    }

    static bool isTablePart(Tag tag)
    {
        return tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead || tag == Tag::Tr || tag == Tag::Td ||
            tag == Tag::Th;
    }

    static bool isTableStructure(Tag tag)
    {
        return tag == Tag::Table || tag == Tag::Tbody || tag == Tag::Tfoot || tag == Tag::Thead || tag == Tag::Tr;
    }

    // Whether an element opens the block its text lays out in: tables,
    // their rows and lists do not (their cells and items do).
    static bool beginsBlock(Tag tag)
    {
        return !isTableStructure(tag) && tag != Tag::Dl && tag != Tag::Ol && tag != Tag::Ul;
    }

    void openElement(Tag tag, TagKind kind, bool pre)
    {
        // Qt begins a block here, or gives the empty block it stands in
        // the element's own format: one character at most, counted.
        if (kind == TagKind::Block && beginsBlock(tag)) {
            blockEdge();
            m_blockWhole = pre || tag == Tag::Pre;
        } else if (kind != TagKind::BlockVoid && m_afterBlock == AfterBlock::Closed) {
            m_afterBlock = AfterBlock::Opened;
        }
    }

    // An element closed: only a table with cells that holds text (a frame
    // of its own; one without cells Qt leaves out) surely ends the line at
    // once; most other blocks that hold text end it when text follows
    // (textFollows), a "div" only sometimes, and an element opened and
    // closed after a block leaves the line running on.
    void closeElement(Tag tag, TagKind kind, bool heldText)
    {
        const bool frame = tag == Tag::Table && m_tables.back().rows > 0 && m_tables.back().columns > 0;
        // A block in every cell of its grid, those not written too.
        if (frame)
            m_mayBeEdges += (m_tables.back().rows + m_tables.back().extraRows) * m_tables.back().columns;
        if (tag == Tag::Table && !frame)
            m_blanksLeftOut = true;
        if (kind != TagKind::Block || !heldText || (tag == Tag::Table && !frame)) {
            if (m_afterBlock == AfterBlock::Opened)
                mayRunOn();
        } else if (tag == Tag::Table) {
            blockEdge();
        } else if (tag == Tag::Div) {
            if (m_afterBlock != AfterBlock::Closed)
                mayRunOn();
        } else {
            m_afterBlock = AfterBlock::Closed;
        }
    }

    bool openTable()
    {
        if (int(m_tables.size()) >= m_limits.maxTableDepth) {
            stopWith(BoundStop::AsText, QStringLiteral("tables nested more than %1 deep").arg(m_limits.maxTableDepth));
            return false;
        }
        if (++m_tableCount > m_limits.maxTables) {
            stopWith(BoundStop::Shorten, QStringLiteral("more than %1 tables").arg(m_limits.maxTables));
            return false;
        }
        m_tables.emplace_back();
        m_tables.back().weight = qsizetype(1) << (m_tables.size() - 1);
        return true;
    }

    bool addToTable(const xmlNode& node, Tag tag)
    {
        TableShape shape = m_tables.back();
        if (tag == Tag::Tr) {
            ++shape.rows;
            shape.rowColumns = 0;
        } else {
            const qsizetype columns = cellSpan(node, "colspan", m_limits.maxCells);
            const qsizetype rows = cellSpan(node, "rowspan", m_limits.maxCells);
            shape.rowColumns += columns;
            if (rows > 1) {
                shape.spanningColumns += columns;
                shape.extraRows = std::max(shape.extraRows, rows - 1);
            }
        }
        shape.columns = std::max(shape.columns, shape.rowColumns + shape.spanningColumns);
        qsizetype cells = m_closedCells + shape.cells();
        for (std::size_t i = 0; i + 1 < m_tables.size(); ++i)
            cells += m_tables[i].cells();
        if (cells > m_limits.maxCells) {
            stopWith(BoundStop::Shorten, QStringLiteral("more than %1 table cells").arg(m_limits.maxCells));
            return false;
        }
        // The rows a cell spanning rows adds at the end, each a line.
        const qsizetype rows = shape.extraRows - m_tables.back().extraRows;
        if (m_lines + rows > maxLines()) {
            stopWith(BoundStop::Shorten, tallerReason());
            return false;
        }
        m_lines += rows;
        m_tables.back() = shape;
        return true;
    }

    // The attributes kept, as written; whether they set a font, and the
    // lines a picture's height takes.
    QString attributes(const xmlNode& node, Tag tag, bool& setsFont, qsizetype& imageLines) const
    {
        QString written;
        int imageHeight = 0;
        qsizetype count = 0;
        for (const xmlAttr* attribute = node.properties; attribute; attribute = attribute->next) {
            const QLatin1String name(reinterpret_cast<const char*>(attribute->name));
            std::optional<QString> value;
            if (name == QLatin1String("colspan") || name == QLatin1String("rowspan"))
                value =
                    QString::number(cellSpan(node, reinterpret_cast<const char*>(attribute->name), m_limits.maxCells));
            else
                value = keptAttribute(tag, name, attributeText(*attribute), setsFont);
            if (!value)
                continue;
            // A marker in a value is no place to keep it.
            QString escaped;
            appendHtmlEscaped(escaped, withMarkers(*value), true);
            // Written within the tag's bounds, escaped, so that it reads
            // back within them; past them it is left out.
            const qsizetype tagLength = 2 + qsizetype(std::strlen(reinterpret_cast<const char*>(node.name))) +
                written.size() + 4 + name.size() + escaped.size();
            if (++count > m_limits.maxAttributes || escaped.size() > m_limits.maxValueLength ||
                tagLength > m_limits.maxTagLength)
                continue;
            // A picture as tall as its height, or as its width where only
            // that is given (it keeps its sides' ratio: the pictures shown
            // are square icons, or one pixel in place of another's).
            if (tag == Tag::Img && !value->endsWith(QLatin1Char('%')) &&
                (name == QLatin1String("height") || name == QLatin1String("width")))
                imageHeight = std::max(imageHeight, value->toInt());
            written += QLatin1Char(' ') + name + QLatin1String("=\"") + escaped + QLatin1Char('"');
        }
        imageLines = (imageHeight + lineHeight - 1) / lineHeight;
        return written;
    }

    // An element with its end tag, as written.
    struct WrittenElement {
        const char* name = nullptr;
        qsizetype opened = 0;  // where in out its start tag ends
        qsizetype closed = -1;  // where its end tag starts; -1 while it is open
        qsizetype textBefore = 0;  // of lineText
        bool block = false;
    };

    const HtmlLimits& m_limits;
    const qsizetype m_timeLength;
    std::vector<TextAnchor> m_anchors;
    std::vector<WrittenElement> m_written;
    std::vector<TableShape> m_tables;
    qsizetype m_closedCells = 0;
    qsizetype m_tableCount = 0;
    qsizetype m_elements = 0;
    // What Qt's import does after a block that holds text closes, as far
    // as the writing has gone: nothing read yet but end tags (Closed), or
    // elements opened since (Opened), before the text that decides.
    enum class AfterBlock { None, Closed, Opened };
    AfterBlock m_afterBlock = AfterBlock::None;
    // Characters of text and images written, the block edges aside.
    qsizetype m_textWritten = 0;
    // The block Qt's import writes in now keeps its lines whole: one a
    // "pre" began, and the text that runs on in it.
    bool m_blockWhole = false;
    // Qt leaves out the blanks that come next.
    bool m_blanksLeftOut = false;
    // Block edges Qt may have made since the last break.
    qsizetype m_mayBeEdges = 0;
    // What is written stands between a table's rows and cells.
    bool m_inTableStructure = false;
    // What is written stands in a link.
    bool m_inLink = false;
    // The innermost element written around what is written now.
    Tag m_writtenTag = Tag::Other;
    const char* m_writtenName = nullptr;
    // The lines paid for so far (HtmlWriter::element).
    qsizetype m_lines = 0;
    // Start markers of the text and of the canned part whose end is paid.
    std::array<qsizetype, 2> m_openMarkers{};
};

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

// The end markers whose start the kept part holds open and the whole line
// closes, in the order a server closes them: the canned part inside the
// text.
QString endPlaceholders(QStringView kept, QStringView whole)
{
    QString ends;
    for (const auto& [start, end] : {std::pair{cannedStart, cannedEnd}, std::pair{textStart, textEnd}}) {
        if (kept.lastIndexOf(QChar(start)) > kept.lastIndexOf(QChar(end)) && whole.contains(QChar(end)))
            ends += QChar(end);
    }
    return ends;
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

// The input as read: at most the characters and tags allowed, with the
// reason when it was cut.
struct HtmlInput {
    QString text;
    QString reason;
};

HtmlInput readHtmlInput(QString placeheld, const HtmlLimits& limits)
{
    QString reason;
    qsizetype keep = placeheld.size();
    if (keep > limits.maxInput) {
        keep = limits.maxInput;
        if (keep > 0 && placeheld[keep - 1].isHighSurrogate())
            --keep;
        reason = QStringLiteral("more than %1 characters").arg(limits.maxInput);
    }
    qsizetype tags = 0;
    for (qsizetype at = 0; at < keep; ++at) {
        if (placeheld[at] == QLatin1Char('<') && ++tags > limits.maxTags) {
            keep = at;
            reason = QStringLiteral("more than %1 tags").arg(limits.maxTags);
            break;
        }
    }
    placeheld.truncate(keep);
    return {std::move(placeheld), std::move(reason)};
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Where the markup that starts with the "<" at `at` ends: after a tag (its
// quoted values may hold a ">"), a comment, or the text of an element whose
// text is not read as HTML or not shown; the "<" alone when it starts none.
qsizetype afterMarkup(QStringView html, qsizetype at)
{
    const QStringView rest = html.mid(at);
    const auto after = [&](QStringView end) {
        const qsizetype found = rest.indexOf(end, 1, Qt::CaseInsensitive);
        return found < 0 ? html.size() : at + found + end.size();
    };
    if (rest.startsWith(QLatin1String("<!--")))
        return after(u"-->");
    if (rest.size() < 2)
        return at + 1;
    const QChar next = rest[1];
    const bool endTag = next == QLatin1Char('/');
    if (!isAsciiLetter(next) && !endTag && next != QLatin1Char('!') && next != QLatin1Char('?'))
        return at + 1;
    qsizetype end = 1 + (endTag ? 1 : 0);
    const qsizetype nameStart = end;
    while (end < rest.size() && isAsciiLetterOrDigit(rest[end]))
        ++end;
    const QString name = rest.mid(nameStart, end - nameStart).toString().toLower();
    for (; end < rest.size() && rest[end] != QLatin1Char('>'); ++end) {
        if (rest[end] == QLatin1Char('"') || rest[end] == QLatin1Char('\'')) {
            const qsizetype close = rest.indexOf(rest[end], end + 1);
            if (close < 0)
                return html.size();
            end = close;
        }
    }
    if (end == rest.size())
        return html.size();
    static const std::array<QLatin1String, 13> unread{
        QLatin1String("iframe"),   QLatin1String("math"),      QLatin1String("noembed"),  QLatin1String("noframes"),
        QLatin1String("noscript"), QLatin1String("plaintext"), QLatin1String("script"),   QLatin1String("style"),
        QLatin1String("svg"),      QLatin1String("template"),  QLatin1String("textarea"), QLatin1String("title"),
        QLatin1String("xmp")};
    if (!endTag && std::find(unread.begin(), unread.end(), name) != unread.end()) {
        const qsizetype closing = rest.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
        return closing < 0 ? html.size() : at + closing;
    }
    return at + end + 1;
}

// Where the HTML surely shows more than `most` characters: at the "<" after
// them, or in text without one, after them. The size when it may not.
// Counted low, so that the input cut there keeps every character the
// bounds read: a character reference counts one, a marker none, nor does a
// carriage return (read with its line feed as one), a line feed after a tag
// (dropped after some), or what markup holds (afterMarkup). What is counted too high (a
// script read otherwise) only costs a second parse (boundHtml).
qsizetype surelyPastText(QStringView html, qsizetype most)
{
    qsizetype shown = 0;
    for (qsizetype at = 0; at < html.size();) {
        if (shown > most && !html[at].isLowSurrogate())
            return at;
        const QChar c = html[at];
        if (c == QLatin1Char('<')) {
            const qsizetype end = afterMarkup(html, at);
            if (end == at + 1)
                ++shown;
            at = end;
            continue;
        }
        ++at;
        if (c == QLatin1Char('&')) {
            while (at < html.size() && (isAsciiLetterOrDigit(html[at]) || html[at] == QLatin1Char('#')))
                ++at;
            if (at < html.size() && html[at] == QLatin1Char(';'))
                ++at;
        }
        const bool afterTag = at >= 2 && html[at - 2] == QLatin1Char('>');
        if (c != QLatin1Char('\r') && !(c == QLatin1Char('\n') && afterTag) && !isMarkerPlaceholder(c) &&
            !c.isLowSurrogate())
            ++shown;
    }
    return html.size();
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

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
        c == QLatin1Char('\f');
}

bool isTagNameCharacter(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == QLatin1Char(':') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
        c == QLatin1Char('.');
}

// What the parser reads: the HTML with its "html", "head" and "body" tags
// left out (a line is no page; a parser merges the attributes of every
// such tag into one element), each tag read as the parser reads it and
// bounded first. The reason is empty when every tag is within.
struct ParseInput {
    QString html;
    QString reason;
};

ParseInput boundedTags(QStringView html, const HtmlLimits& limits)
{
    ParseInput input;
    input.html.reserve(html.size());
    const qsizetype size = html.size();
    qsizetype copied = 0;
    for (qsizetype at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at)) {
        const qsizetype nameStart = at + (at + 1 < size && html[at + 1] == QLatin1Char('/') ? 2 : 1);
        if (nameStart >= size ||
            !(isAsciiLetter(html[nameStart]) || html[nameStart] == QLatin1Char('_') ||
              html[nameStart] == QLatin1Char(':') || html[nameStart] == QLatin1Char('.'))) {
            ++at;
            continue;
        }
        qsizetype end = nameStart;
        while (end < size && isTagNameCharacter(html[end]))
            ++end;
        const QString name = html.mid(nameStart, end - nameStart).toString().toLower();
        const auto closes = [&](qsizetype i) {
            return html[i] == QLatin1Char('>') ||
                (html[i] == QLatin1Char('/') && i + 1 < size && html[i + 1] == QLatin1Char('>'));
        };
        qsizetype attributes = 0;
        qsizetype longestValue = 0;
        while (end < size) {
            while (end < size && (isBlank(html[end]) || (html[end] == QLatin1Char('/') && !closes(end))))
                ++end;
            if (end == size || closes(end))
                break;
            ++attributes;
            while (end < size && !isBlank(html[end]) && html[end] != QLatin1Char('>') && html[end] != QLatin1Char('='))
                ++end;
            while (end < size && isBlank(html[end]))
                ++end;
            if (end == size || html[end] != QLatin1Char('='))
                continue;
            ++end;
            while (end < size && isBlank(html[end]))
                ++end;
            qsizetype value = 0;
            if (end < size && (html[end] == QLatin1Char('"') || html[end] == QLatin1Char('\''))) {
                qsizetype close = html.indexOf(html[end], end + 1);
                if (close < 0)
                    close = size;
                value = close - end - 1;
                end = close + 1;
            } else {
                const qsizetype start = end;
                while (end < size && !isBlank(html[end]) && html[end] != QLatin1Char('>'))
                    ++end;
                value = end - start;
            }
            longestValue = std::max(longestValue, value);
        }
        end = std::min(size, end + (end < size && html[end] == QLatin1Char('/') ? 2 : 1));
        if (end - at > limits.maxTagLength)
            input.reason = QStringLiteral("a tag of more than %1 characters").arg(limits.maxTagLength);
        else if (attributes > limits.maxAttributes)
            input.reason = QStringLiteral("a tag of more than %1 attributes").arg(limits.maxAttributes);
        else if (longestValue > limits.maxValueLength)
            input.reason = QStringLiteral("a value of more than %1 characters").arg(limits.maxValueLength);
        if (!input.reason.isEmpty())
            return input;
        if (name == QLatin1String("html") || name == QLatin1String("head") || name == QLatin1String("body")) {
            input.html += html.mid(copied, at - copied);
            copied = end;
        }
        at = end;
    }
    input.html += html.mid(copied);
    return input;
}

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
    // parse, unless closing ends more paragraphs than the room holds or
    // writes past what may be written.
    const HtmlWriter::Closing closing =
        writer.closingAt(keep, room.bound == QtUtils::TextBound::Within ? writer.lineText.size() : room.length);
    if (closing.edges <= 1 && keep + closing.tags.size() <= writer.outLimit()) {
        cut.html += closing.tags;
        cut.closed = true;
    }
    return cut;
}

// The input's own text as HTML, no longer than the input's bound (so
// escaping cannot make the parse longer); `cut` tells whether all of it fit.
QString htmlEscapedText(QStringView placeheld, qsizetype maxInput, bool& cut)
{
    QString out;
    qsizetype at = 0;
    for (; at < placeheld.size() && out.size() < maxInput; ++at)
        appendHtmlEscaped(out, placeheld.mid(at, 1), false);
    cut = at < placeheld.size() || out.size() > maxInput;
    if (out.size() > maxInput)
        out.truncate(out.lastIndexOf(QLatin1Char('&')));
    if (cut && !out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    return out;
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
    BoundedHtml bounded = boundHtml(html, chatLineLimits());
    if (bounded.bound == HtmlBound::Shortened)
        qDebug().noquote() << what << "shortened:" << bounded.reason;
    else if (bounded.bound == HtmlBound::ShownAsText)
        qDebug().noquote() << what << "shown as text:" << bounded.reason;
    return std::move(bounded.html);
}

}  // namespace KvoTovani
