// What a worker of the layout gate spends on one piece before it is judged
// (model/tovani_layout_gate.h): the thread time of gateHtml on a chat line
// as the bounds let it through, for the lines whose cost hid from the gate
// (at the end of a long line, in font families, in words of two directions,
// in short lines of many rows). Goal: about 100 ms at most for any piece;
// the counter "simplified" is 1 where the piece is shown simplified.
#include "bench_qt_app.h"

#include "model/tovani_html_bounds.h"
#include "model/tovani_layout_gate.h"

#include <QtCore/QString>
#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include <ctime>

namespace {

qint64 threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QString words(int count)
{
    QString out;
    for (int word = 0; word < count; ++word)
        out += QStringLiteral("word%1 ").arg(word % 100);
    return out;
}

void judged(benchmark::State& state, const QString& html)
{
    bench::ensure_offscreen_application<QGuiApplication>("bench_layout_gate");
    const QString bounded = KvoTovani::boundHtml(html, KvoTovani::chatLineLimits()).html;
    const KvoTovani::LayoutWidths widths;
    bool simplified = false;
    for (auto _ : state) {
        const qint64 start = threadNanoseconds();
        const KvoTovani::GatedHtml gated = KvoTovani::gateHtml(bounded, widths);
        state.SetIterationTime(double(threadNanoseconds() - start) / 1e9);
        simplified = gated.simplified;
    }
    state.counters["simplified"] = simplified ? 1 : 0;
}

// 27,000 characters of words, then 380 pictures each followed by Thai text.
void bm_pictures_at_the_end(benchmark::State& state)
{
    QString html = words(3900);
    for (int picture = 0; picture < 380; ++picture)
        html += QStringLiteral("<img src=\"x.png\">") + QString::fromUtf8("ภาษาไทยง่ายนิดเดียว ").repeated(8);
    judged(state, html);
}

// 57 links, each naming new families.
void bm_links_naming_families(benchmark::State& state)
{
    QString html;
    for (int link = 0; link < 57; ++link)
        html += QStringLiteral("<a href=\"h\" style=\"font-family:'Family %1'\">w</a> ").arg(link);
    judged(state, html);
}

// 2,038 letters alternating Latin and Hebrew.
void bm_latin_and_hebrew(benchmark::State& state)
{
    QString html;
    for (int letter = 0; html.size() < 2038; ++letter)
        html += letter % 2 ? QChar(0x05d0 + letter % 27) : QChar(QLatin1Char('a' + letter % 26));
    judged(state, html);
}

// A link of 48 px around 392 line breaks.
void bm_link_around_line_breaks(benchmark::State& state)
{
    judged(state,
           QStringLiteral("<a href=\"h\" style=\"font-size:48px\">") + QStringLiteral("<br>").repeated(392) +
               QStringLiteral("x</a>"));
}

// Tables nested eight deep around 100,000 characters of words.
void bm_tables_around_words(benchmark::State& state)
{
    judged(state,
           QStringLiteral("<table><tr><td>").repeated(8) + words(14000).left(100000) +
               QStringLiteral("</td></tr></table>").repeated(8));
}

}  // namespace

BENCHMARK(bm_pictures_at_the_end)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bm_links_naming_families)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bm_latin_and_hebrew)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bm_link_around_line_breaks)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bm_tables_around_words)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
