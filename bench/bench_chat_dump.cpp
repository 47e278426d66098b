// The markers of a chat dump filled in (times, information table) over a
// dump of 0.5 MB and one of 5 MB, a time marker in every line. Both timed in
// one run and reported as the growth ratio, which should stay near 10 and at
// most 12: the work must grow with the text, not faster.
#include "bench_growth.h"

#include "model/tovani_chat_dump_text.h"

#include <benchmark/benchmark.h>

namespace {

QString dump(qsizetype bytes)
{
    QString text = QStringLiteral("<html><body><!--BEGIN-->");
    for (qint64 line = 0; text.size() < bytes; ++line) {
        text += QStringLiteral("<p><--!TIMESTAMP[%1]!--> <b>Visitor</b>: a question about the order %2, "
                               "please &amp; thanks</p>\n")
                    .arg(1700000000 + line)
                    .arg(line);
    }
    return text + QStringLiteral("<!--END--></body></html>");
}

struct Dump {
    QString text;
    QString table = QStringLiteral("<tr><td>Name:</td><td>Visitor</td></tr>");
};

void bm_chat_dump_growth(benchmark::State& state)
{
    Dump small{dump(512 * 1024)};
    Dump large{dump(5 * 1024 * 1024)};
    bench::report_growth(state, small, large,
                         [](Dump& d) { return KvoTovani::chatDumpText(d.text, d.table, true).size(); });
}

BENCHMARK(bm_chat_dump_growth)->Unit(benchmark::kMillisecond);

}  // namespace
