/*
 * Measures a text document by its frames and by its blocks. documentShape sends the root frame
 * through measureFrames, which follows child frames down and records the tables, then walks the
 * blocks and keeps the largest longestRun and mostClusterMarks of any of them. htmlShape does the
 * same for HTML that it first imports into a document of its own. fuzzHtmlLimits stands apart and
 * only fills in a set of bounds.
 */
#include "support/document_shape.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextTable>

#include <algorithm>

namespace support {

namespace {

void measureFrames(const QTextFrame& frame, int depth, DocumentShape& shape)
{
    for (const QTextFrame* child : frame.childFrames()) {
        int childDepth = depth;
        // The cast is null for a frame that is no table; such a frame passes depth on unchanged,
        // so only tables deepen the count.
        if (const auto* table = qobject_cast<const QTextTable*>(child)) {
            childDepth = depth + 1;
            shape.tableDepth = std::max(shape.tableDepth, childDepth);
            ++shape.tables;
            // Widened before multiplying, so the product is not computed in int. A merged cell
            // counts once for each grid place it covers.
            shape.cells += qsizetype(table->rows()) * table->columns();
        }
        measureFrames(*child, childDepth, shape);
    }
}

// A block whose lines are kept whole breaks only at its line separators.
qsizetype longestRun(const QTextBlock& block)
{
    const QString text = block.text();
    qsizetype longest = 0;
    qsizetype start = 0;
    if (block.blockFormat().nonBreakableLines()) {
        // Goes one past the last character so that the end closes the final run: "ab", a separator
        // and "cde" give runs of 2 and 3.
        for (qsizetype at = 0; at <= text.size(); ++at) {
            if (at == text.size() || text[at] == QChar::LineSeparator || text[at] == QLatin1Char('\n')) {
                longest = std::max(longest, at - start);
                start = at + 1;
            }
        }
        return longest;
    }
    // The layout ends a line at each line separator, also where Qt's rule
    // for numbers took the break after it away ("90 <br>" and on).
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype separator = text.indexOf(QChar::LineSeparator);
    // Each pass ends at the nearer of the boundary and just after the separator. If "90 ", a
    // separator and "12" have a boundary only at 6, the first pass ends at 4 and keeps at, and the
    // second ends at 6 and moves on. Unlike above, the separator counts into the run it ends.
    for (qsizetype at = lines.toNextBoundary(); at >= 0;) {
        const qsizetype end = separator >= 0 && separator < at ? separator + 1 : at;
        longest = std::max(longest, end - start);
        start = end;
        if (separator >= 0 && separator < start)
            separator = text.indexOf(QChar::LineSeparator, start);
        if (end == at)
            at = lines.toNextBoundary();
    }
    return longest;
}

qsizetype mostClusterMarks(const QString& text)
{
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype most = 0;
    qsizetype start = 0;
    for (qsizetype end = clusters.toNextBoundary(); end >= 0; end = clusters.toNextBoundary()) {
        // Skipping low surrogates counts a surrogate pair as one code point. An "e" with two
        // combining accents has 3 points, so 2 marks.
        const qsizetype points =
            std::count_if(text.begin() + start, text.begin() + end, [](QChar c) { return !c.isLowSurrogate(); });
        most = std::max(most, points - 1);
        start = end;
    }
    return most;
}

}  // namespace

DocumentShape documentShape(const QTextDocument& document)
{
    DocumentShape shape;
    measureFrames(*document.rootFrame(), 0, shape);
    // This walk also reaches the blocks inside table cells, so they need no visit through the
    // frames.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        shape.longestRun = std::max(shape.longestRun, longestRun(block));
        shape.clusterMarks = std::max(shape.clusterMarks, mostClusterMarks(block.text()));
    }
    shape.characters = document.characterCount();
    return shape;
}

DocumentShape htmlShape(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return documentShape(document);
}

KvoTovani::HtmlLimits fuzzHtmlLimits()
{
    // Fields not assigned below keep the defaults of HtmlLimits; rows is taken from
    // chatLineLimits, so it follows any change there.
    KvoTovani::HtmlLimits limits;
    limits.maxInput = 4000;
    limits.maxTags = 60;
    limits.maxTagLength = 200;
    limits.maxAttributes = 6;
    limits.maxValueLength = 100;
    limits.maxHeight = 16 * 40;
    limits.rows = KvoTovani::chatLineLimits().rows;
    limits.maxNesting = 20;
    limits.maxTableDepth = 3;
    limits.maxTables = 5;
    limits.maxCells = 12;
    limits.maxElements = 30;
    limits.text.maxCharacters = 600;
    limits.text.maxRun = 80;
    limits.text.maxClusterMarks = 4;
    return limits;
}

}  // namespace support
