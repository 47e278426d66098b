// Schedule rules as a server's "schedule::rules" brings them with every
// "!domain-data": the text of N distinct rules parsed into the ordered set,
// whose every comparison is one of the rules' text forms. N is the limit of
// rules a server may send and a hundred times a real week's.
#include "model/tovani_schedule.h"

#include <QtCore/QStringList>
#include <benchmark/benchmark.h>

namespace {

QString rulesText(int count)
{
    QStringList rules;
    for (int index = 0; index < count; ++index) {
        const int minutes = index % (24 * 60);
        rules << QStringLiteral("%1-%2=%3:%4-23:59")
                     .arg(index / (24 * 60) + 1)
                     .arg(index % 7 + 1)
                     .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                     .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return rules.join(QLatin1Char(';'));
}

void bm_schedule_rules_parse(benchmark::State& state)
{
    const QString text = rulesText(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(KvoTovani::scheduledHoursFromString(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(bm_schedule_rules_parse)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace