// What Qt's own rich text import made of some HTML, measured on the text
// document itself: the figures that the layout's cost grows with. Tests and
// fuzz targets hold the bounds on outside HTML to these, not to the bounds'
// own counts.
//
// A function over a document the caller owns; the document's thread.
// Nothing throws but allocation.
#pragma once

#include "model/tovani_html_bounds.h"

#include <QtCore/QString>

class QTextDocument;

namespace support {

struct DocumentShape {
    int tableDepth = 0;  // tables in tables (the root frame not counted)
    qsizetype tables = 0;
    qsizetype cells = 0;  // rows times columns, every table
    qsizetype longestRun = 0;  // between two line-break opportunities of a block
    qsizetype clusterMarks = 0;  // code points after the first, the most in a grapheme cluster
    qsizetype characters = 0;  // QTextDocument::characterCount
};

DocumentShape documentShape(const QTextDocument& document);

// The shape of `html` as a fresh document imports it.
DocumentShape htmlShape(const QString& html);

// Bounds small enough that generated input reaches each of them quickly:
// the fuzz target's, and the tests' that hold what it found.
// Rows of the desktop's fonts, as the console's bounds count them.
KvoTovani::HtmlLimits fuzzHtmlLimits();

}  // namespace support
