// Outside HTML from hostile bytes through the bounds, then laid out by Qt
// as the pane lays out a line, at the pane's width: the document must come
// out no taller than the bounds let a line be (each row at the font in
// effect), and its layout must end quickly. A document taller than 2^23 pixels never finishes its layout,
// and every line's layout holds the GUI thread, so either is a finding.
// Small bounds (support::fuzzHtmlLimits), so that hostile shapes pass them
// within a fuzzer's input.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "core/qtutils_text_resources.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_layout_numbers.h"
#include "support/document_shape.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtGui/QAbstractTextDocumentLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::start_console();
    fuzz::input in(data, size);
    const QString html = QString::fromStdString(in.rest());
    const KvoTovani::HtmlLimits limits = support::fuzzHtmlLimits();
    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(html, limits);
    const QString rendered = KvoTovani::chatLineRender(bounded.html, QDateTime::fromSecsSinceEpoch(86400 * 365));

    // The time this thread worked, which a busy machine does not lengthen.
    const auto threadMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    const long long start = threadMs();
    // Only the program's own pictures load, as in the pane.
    QtUtils::OwnResourcesDocument document;
    document.setTextWidth(600);
    document.setHtml(rendered);
    const double height = document.documentLayout()->documentSize().height();
    const long long took = threadMs() - start;

    // The bounds count each row at the font in effect; the text wrapped
    // besides, which they count as characters, at ten characters a row of
    // the largest font a line may set.
    const KvoTovani::HtmlRows& rows = limits.rows;
    const double textRow = std::ceil(std::max(rows.text, rows.fixed)) + KvoTovani::LayoutNumbers::rowRounding;
    const double largestRow = std::max(KvoTovani::LayoutNumbers::fontStepScale(4) * textRow,
                                       std::ceil(KvoTovani::LayoutNumbers::maxFontSize * rows.pixelsPerPoint *
                                                 KvoTovani::LayoutNumbers::rowPerFontPixel) +
                                           KvoTovani::LayoutNumbers::rowRounding);
    const double most = limits.maxHeight + largestRow * (document.characterCount() / 10 + 1);
    if (height > most)
        std::fprintf(stderr, "height %.0f past %.0f\n", height, most);
    fuzz::expect(height <= most, "Qt lays the bounded line out taller than the bounds let it be");
    // A sanitized, unoptimised build on a busy machine: far above what a
    // line within these bounds takes.
    if (took > 3000)
        std::fprintf(stderr, "layout took %lld ms\n", took);
    fuzz::expect(took <= 3000, "Qt's layout of the bounded line took seconds");
    return 0;
}
