// Bounds on HTML from a server or a visitor (a chat line, a stored line, a
// server's message or dialog) before a view lays it out. The layout runs on
// the GUI thread; one line must never hold the window for long.
//
// The HTML is not weighed by a guess at what Qt will read: every tag is
// bounded first (its length, attributes and longest value; past them the
// line shows as text), its "html", "head" and "body" tags left out, then it
// is parsed once (tovani_html_parse.h) and written back as well-formed HTML
// of a closed set: the tags and attributes of Qt's rich text that lines
// need, sizes clamped (pictures, table spacing, fonts), a style kept to
// colours, font and alignment and a font's family to the generic ones
// (what a document costs grows with the families it has met), so Qt
// imports exactly the structure that was counted. The chat line's
// markers "<--!TIMESTAMP!-->", "<--!TXTS!-->", "<--!TXTE!-->", "<--!CNS!-->"
// and "<--!CNE!-->" (not HTML: they begin with "<--!") stay where they
// stand, as text; a time marker counts as the longest time text that
// rendering puts in its place. Elements Qt does not know are left out and
// their text kept; scripts, styles, titles and comments are left out whole,
// and so is text between a table's rows and cells, which Qt does not show;
// what would keep text from wrapping ("nobr", a "nowrap" cell, a style's
// "white-space") is dropped, so only "pre" keeps lines whole (and a line
// that Qt runs on after a closed "pre" is counted as kept whole too).
//
// Counted on the written structure: tables in tables, tables, cells (a
// table as Qt lays it out: its rows times its widest row, spans included),
// elements, each weighed by what Qt's layout pays for its kind (list items,
// pictures, fonts, links, and the markers other than the time's), elements
// in elements, the height (every row of a block, line break or table, each
// as tall as the largest font in it as the desktop's fonts lay it out, a
// table's frame and every picture), and on its text with the markers
// filled in: characters, the longest run without a line-break opportunity and the
// marks of one grapheme cluster (QtUtils::cutWithinBounds). The input is
// read only up to a number of characters and of tags, so the parse and the
// writing stay linear and small.
//
// HTML within every bound comes back written anew and otherwise unchanged.
// Past the input's, the elements', tables', cells' or the text's bounds,
// it is cut where the first bound runs out and ends with the marker "[line
// shortened]". With a tag past its bounds, tables or elements nested too
// deep, or a parse the parser stopped early, it shows as its own text,
// escaped (markers kept), cut the same
// way where needed (then also "[line shortened]"), and ends with the marker
// "[line shown as text]". Either way the end markers of the text proper
// and of the canned-response part whose start was kept are put back at
// the end, so the line keeps its text for notifications and searches.
// Where Qt would begin a line of the text's own (a line or paragraph
// separator, the marks of a frame), the line breaks as at a "<br>", so no
// line of outside text begins at the margin as the console's own lines do.
// The
// result is always within the bounds and reads back as it stands, so
// bounding it again gives it unchanged. A "&#" that starts no character
// reference stays text, as a browser shows it.
//
// Pure functions over values, any thread; the marker texts go through the
// translator. Nothing throws but allocation.
#pragma once

#include "core/qtutils_text_bounds.h"
#include "model/tovani_layout_numbers.h"

#include <QtCore/QString>

#include <cstddef>

namespace KvoTovani {

// The rows the height's bound counts, in pixels: a row of the view's font,
// and of the fixed font that "pre" and code lay out in, each as Qt lays it
// out; a font size a line names in points counts pixelsPerPoint a point.
// Every other font a line sets is counted from these (LayoutNumbers).
struct HtmlRows {
    double text = LayoutNumbers::rowHeight;
    double fixed = LayoutNumbers::rowHeight;
    double pixelsPerPoint = LayoutNumbers::pixelsPerPoint;
};

struct HtmlLimits {
    qsizetype maxInput = 0;  // characters read
    qsizetype maxTags = 0;  // "<" read, markers aside
    qsizetype maxTagLength = 0;  // one tag, "<" to ">", as read
    qsizetype maxAttributes = 0;  // of one tag
    qsizetype maxValueLength = 0;  // one attribute's value, as read
    int maxNesting = 0;  // elements in elements, as parsed
    int maxTableDepth = 0;
    qsizetype maxTables = 0;
    qsizetype maxCells = 0;
    qsizetype maxElements = 0;  // as written, each weighed by its kind
    int maxHeight = 0;  // in pixels, each row at the largest font in it, each picture and table frame
    HtmlRows rows;
    QtUtils::TextLimits text;  // the markers filled in
};

// The bounds every view of chat lines and server messages uses: above most
// real lines (a pasted text of 100 KiB, an order table of 500 rows; a longer
// pasted text is shortened) and low enough that the worst line within them
// costs the window at most what a hundred ordinary lines do
// (bench/bench_chat_line_bounds.cpp).
HtmlLimits chatLineLimits();

enum class HtmlBound { Within, Shortened, ShownAsText };

struct BoundedHtml {
    QString html;
    HtmlBound bound = HtmlBound::Within;
    // Why it was bounded, in words and counts, never the text: "" when within.
    QString reason;
};

BoundedHtml boundHtml(const QString& html, const HtmlLimits& limits);

// boundHtml(html, chatLineLimits()).html; a bounded one is logged with
// `what` (e.g. "Chat line") and the reason.
QString htmlWithinBounds(const QString& html, const char* what);
// The bounded HTML, logged as htmlWithinBounds logs it.
QString loggedHtml(BoundedHtml bounded, const char* what);

}  // namespace KvoTovani
