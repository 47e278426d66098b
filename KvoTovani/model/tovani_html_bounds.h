// Bounds on HTML from a server or a visitor (a chat line, a stored line, a
// server's message) before a view lays it out. The layout runs on the GUI
// thread, and its cost grows with the text's length, with its tags and table
// cells, and doubles with every level of tables nested in tables; one line
// must never hold the window for long.
//
// One linear scan, no parsing into a document, weighs the layout's work in
// units of a character of plain text: a tag (every "<" but those of the
// chat line's markers "<--!TIMESTAMP!-->", "<--!TXTS!-->", "<--!TXTE!-->",
// "<--!CNS!-->", "<--!CNE!-->", which weigh nothing and stay as they are)
// weighs 8, a table cell ("<td", "<th") 64 more, a character of a run
// without a blank one more per 4096 characters of the run before it, and
// all of it doubles with each table level it stands in ("<table" opens one,
// "</table" closes one; any case, blanks allowed after "<" and "/").
// Tables and cells count wherever they stand, also inside an attribute or
// a comment, so the weight never falls short of the layout's.
//
// HTML within the work bound and the table depth is returned unchanged.
// HTML over the work bound is cut where the bound runs out, before a tag,
// entity, marker or surrogate pair that would straddle the cut, and ends
// with the marker "[line shortened]". HTML with tables nested deeper shows
// as its own text, escaped (markers kept), cut the same way where it is too
// long (then also "[line shortened]"), and ends with the marker "[line
// shown as text]". Either way the end markers of the text proper and of the
// canned-response part that the cut dropped are put back at the end, so
// the line keeps its text for notifications and searches. The result is
// always within the bounds, so bounding it again leaves it as it is.
//
// Pure functions over values, any thread; the marker texts go through the
// translator. Nothing throws but allocation.
#pragma once

#include <QtCore/QString>

namespace KvoTovani {

struct HtmlLimits {
    qsizetype maxWork = 0;  // in units of a character of plain text
    int maxTableDepth = 0;
};

// The bounds every view of chat lines and server messages uses: above any
// real line (a pasted text of 200 KiB, an order table of 500 rows) and low
// enough that the worst line within them costs the window about what a
// hundred ordinary lines do (bench/bench_chat_line_bounds.cpp).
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

}  // namespace KvoTovani
