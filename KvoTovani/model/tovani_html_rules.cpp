#include "model/tovani_html_rules.h"

#include "model/tovani_layout_numbers.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace KvoTovani {

namespace {

// The closed set, as written, and how the layout sees each: a block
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

// A font size in a style: pixels or points up to LayoutNumbers::maxFontSize, nothing else.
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
    return QString::number(int(std::clamp(size, 1.0, double(LayoutNumbers::maxFontSize)))) + unit;
}

// The families a font may name: the generic ones, which the desktop maps
// to fonts it has. Qt's documents and font caches grow with every family a
// document meets and keep it, so a chat of lines that each name new
// families costs more with each line; other names are left out.
std::optional<QString> genericFamilies(QStringView families)
{
    static const std::array<QLatin1String, 5> generic{QLatin1String("cursive"), QLatin1String("fantasy"),
                                                      QLatin1String("monospace"), QLatin1String("sans-serif"),
                                                      QLatin1String("serif")};
    QStringList kept;
    for (QStringView family : families.split(QLatin1Char(','))) {
        family = family.trimmed();
        if (family.size() >= 2 && (family.front() == QLatin1Char('"') || family.front() == QLatin1Char('\'')) &&
            family.back() == family.front())
            family = family.mid(1, family.size() - 2).trimmed();
        const QString name = family.toString().toLower();
        if (std::find(generic.begin(), generic.end(), name) != generic.end() && !kept.contains(name))
            kept << name;
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QLatin1Char(','));
}

// What a style may set: colours, the font's weight, style and decoration,
// alignment, and the font's generic family and size, which count (fontWeight). None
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
        if (property == QLatin1String("font-family")) {
            const std::optional<QString> families = genericFamilies(value);
            if (!families)
                continue;
            value = *families;
        }
        if (property.startsWith(QLatin1String("font-f")) || property == QLatin1String("font-size"))
            setsFont = true;
        if (!out.isEmpty())
            out += QLatin1Char(';');
        out += property + QLatin1Char(':') + value;
    }
    return out;
}

}  // namespace

// The parser gives names in lower case.
QtTagRule qtTagRule(const HtmlNode& node)
{
    const QLatin1String name(node.name());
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
    return parserAutoCloses(written, opened);
}

// A span as written: at least 1, at most `most`.
qsizetype cellSpan(const HtmlNode& node, const char* name, qsizetype most)
{
    const std::optional<QString> value = node.attribute(name);
    const qsizetype read = value ? value->trimmed().toLongLong() : 1;
    return std::clamp<qsizetype>(read, 1, most);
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
    if (name == QLatin1String("face")) {
        const std::optional<QString> families = genericFamilies(value);
        if (families)
            setsFont = true;
        return families;
    }
    if (name == QLatin1String("size")) {
        setsFont = true;
        return value;
    }
    if (name == QLatin1String("style")) {
        const QString style = closedStyle(value, setsFont);
        return style.isEmpty() ? std::nullopt : std::optional<QString>(style);
    }
    if (name == QLatin1String("width"))
        return clampedLength(value, LayoutNumbers::maxImageSide);
    if (name == QLatin1String("height") && tag == Tag::Img)
        return clampedLength(QString(value).remove(QLatin1Char('%')), LayoutNumbers::maxImageSide);
    if (name == QLatin1String("border") || name == QLatin1String("cellpadding") || name == QLatin1String("cellspacing"))
        return clampedLength(QString(value).remove(QLatin1Char('%')), LayoutNumbers::maxTableSpacing);
    return std::nullopt;
}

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

int fontSteps(Tag tag)
{
    switch (tag) {
    case Tag::H1:
        return 3;
    case Tag::H2:
        return 2;
    case Tag::H3:
    case Tag::Big:
        return 1;
    default:
        return 0;
    }
}

bool setsFixedFont(Tag tag)
{
    return tag == Tag::Pre || tag == Tag::Code || tag == Tag::Tt || tag == Tag::Kbd || tag == Tag::Samp;
}

int fontSizeSteps(QStringView size)
{
    constexpr int largest = 4;
    const QStringView trimmed = size.trimmed();
    bool read = false;
    const int number = trimmed.toInt(&read);
    if (!read)
        return largest;
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-')))
        return std::clamp(number, -largest, largest);
    return std::clamp(number - 3, -largest, largest);
}

double styleFontPixels(QStringView style, double pixelsPerPoint)
{
    for (const QStringView declaration : style.split(QLatin1Char(';'))) {
        if (!declaration.startsWith(QLatin1String("font-size:")))
            continue;
        QStringView size = declaration.mid(int(std::strlen("font-size:")));
        const bool points = size.endsWith(QLatin1String("pt"));
        size.chop(2);
        return size.toDouble() * (points ? pixelsPerPoint : 1.0);
    }
    return 0;
}

}  // namespace KvoTovani
