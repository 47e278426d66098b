// The closed set of the bounds on outside HTML (tovani_html_bounds.h): the
// elements of Qt's rich text that lines, server messages and the details
// pane use, how Qt's layout sees each, where Qt's import reads each as
// what it is, the attributes kept on them (sizes clamped to
// tovani_layout_numbers.h, a style kept to colours, font and alignment),
// and what each element weighs against the elements' bound. A font's
// family is kept only where it is a generic one (serif, monospace...).
//
// Pure functions over values, any thread. Nothing throws but allocation.
#pragma once

#include "model/tovani_html_parse.h"

#include <QtCore/QLatin1String>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

namespace KvoTovani {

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

// The parser gives names in lower case.
QtTagRule qtTagRule(const HtmlNode& node);

// Whether an element stands where Qt's import reads it as what it is, in
// the element written around it: a list item outside its list reads as the
// end of what is open, and so do a table's parts outside their table.
bool inItsContext(Tag tag, Tag written);

// Whether the parser, reading `opened` start in `written`, closes `written`
// first (a paragraph where a list starts, bold where a cell starts). The
// parse never nests them so, but an element left out between them would:
// written so, they would read back otherwise.
bool parserCloses(const char* written, Tag writtenTag, const char* opened);

// A span as written: at least 1, at most `most`.
qsizetype cellSpan(const HtmlNode& node, const char* name, qsizetype most);

// The attributes Qt's rich text reads on some tag and that lines need, each
// as written: sizes clamped, a style kept to what closedStyle allows.
// "nowrap", "class", "id" and "background" are not among them, nor a height
// other than a picture's (a table's makes it as tall).
std::optional<QString> keptAttribute(Tag tag, QLatin1String name, const QString& value, bool& setsFont);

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

qsizetype elementWeight(Tag tag);

// The steps above the text's size at which Qt sets an element's font:
// headings' and "big"'s; 0 for the text's size or smaller.
int fontSteps(Tag tag);

// Whether Qt lays an element's text out in the fixed font: "pre" and code.
bool setsFixedFont(Tag tag);

// A font's "size" as Qt reads it, in steps above the text's: 1 to 7 is 3
// steps below to 4 above, "+n" and "-n" n steps either way. One it cannot
// read counts as the largest.
int fontSizeSteps(QStringView size);

// The font size a kept style (keptAttribute) sets, in pixels; 0 for none.
double styleFontPixels(QStringView style, double pixelsPerPoint);

}  // namespace KvoTovani
