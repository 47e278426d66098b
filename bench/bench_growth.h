// How a cost grows with size: one benchmark times a small and a large case
// alternately, so a change of machine load touches both alike, and reports
// the large case's total time over the small one's as the counter "growth",
// and each case's mean time of one unit in milliseconds as "small_ms" and
// "large_ms".
//
// `run(c)` does one unit of work on case c; its result is kept from the
// optimiser. `restore(c)`, where given, runs untimed after each unit and
// brings the case back to its size. Both cases belong to the caller and
// outlive the call.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

namespace bench {

struct NoRestore {
    template <typename Case>
    void operator()(Case&) const
    {
    }
};

template <typename Case, typename Run, typename Restore>
void report_growth(benchmark::State& state, Case& small, Case& large, Run run, Restore restore)
{
    const auto seconds = [&run](Case& c) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run(c));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double smallTime = 0;
    double largeTime = 0;
    for (auto _ : state) {
        smallTime += seconds(small);
        largeTime += seconds(large);
        if constexpr (!std::is_same_v<Restore, NoRestore>) {
            state.PauseTiming();
            restore(small);
            restore(large);
            state.ResumeTiming();
        }
    }
    state.counters["growth"] = largeTime / smallTime;
    const double units = static_cast<double>(state.iterations());
    state.counters["small_ms"] = smallTime * 1000 / units;
    state.counters["large_ms"] = largeTime * 1000 / units;
}

template <typename Case, typename Run>
void report_growth(benchmark::State& state, Case& small, Case& large, Run run)
{
    report_growth(state, small, large, run, NoRestore());
}

}  // namespace bench
