// Outside HTML from hostile bytes through the bounds, judged on what Qt's
// own rich text import makes of the result: the document's tables in
// tables, tables, cells, longest run without a line-break opportunity,
// marks on one character and characters stay within the bounds, and
// bounding the result again finds it within them and leaves it unchanged.
// Small bounds, so that hostile shapes pass them within a fuzzer's input.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"
#include "support/document_shape.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    const QString html = QString::fromStdString(in.rest());
    const KvoTovani::HtmlLimits limits = support::fuzzHtmlLimits();

    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(html, limits);
    const KvoTovani::BoundedHtml again = KvoTovani::boundHtml(bounded.html, limits);
    if (again.bound != KvoTovani::HtmlBound::Within)
        std::fprintf(stderr, "%s\n", qPrintable(again.reason));
    fuzz::expect(again.bound == KvoTovani::HtmlBound::Within, "bounded HTML is not within the bounds");
    // What the bounds write reads back as it stands: bounding it again
    // gives it unchanged.
    if (again.html != bounded.html)
        std::fprintf(stderr, "once:  %s\ntwice: %s\n", qPrintable(bounded.html), qPrintable(again.html));
    fuzz::expect(again.html == bounded.html, "bounding the bounded HTML again changes it");
    fuzz::expect(bounded.reason.isEmpty() == (bounded.bound == KvoTovani::HtmlBound::Within),
                 "a bound without its reason");

    const QString rendered = KvoTovani::chatLineRender(bounded.html, QDateTime::fromSecsSinceEpoch(86400 * 365));
    const support::DocumentShape shape = support::htmlShape(rendered);
    fuzz::expect(shape.tableDepth <= limits.maxTableDepth, "Qt nests tables deeper than the bound");
    fuzz::expect(shape.tables <= limits.maxTables, "Qt makes more tables than the bound");
    fuzz::expect(shape.cells <= limits.maxCells, "Qt makes more cells than the bound");
    fuzz::expect(shape.longestRun <= limits.text.maxRun, "Qt lays out a longer run than the bound");
    fuzz::expect(shape.clusterMarks <= limits.text.maxClusterMarks, "Qt shapes more marks than the bound");
    fuzz::expect(shape.characters <= limits.text.maxCharacters + 1, "Qt holds more characters than the bound");
    return 0;
}
