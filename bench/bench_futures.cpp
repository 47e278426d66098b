// Hand-off latency through the thread pool and accuracy of timers.
#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "base/bruk_object.h"
#include "base/bruk_pcall.h"
#include "base/bruk_ptimer.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_semaphore.h"
#include "base/bruk_thread_pool.h"
#include "base/bruk_time.h"
#include "bruk_init.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

bool start_runtime()
{
    const bruk::init started(nullptr);
    return true;
}

void ensure_runtime()
{
    static const bool started = start_runtime();
    (void)started;
}

// Notes when a worker picked the job up and wakes the benchmark thread.
struct handoff {
    steady::time_point started;
    bruk::semaphore done{2147483647, 0};

    static void run(void* p)
    {
        auto* self = static_cast<handoff*>(p);
        self->started = steady::now();
        self->done.post();
    }
    static void del(void*) {}
};

// From execute() to the job starting on an idle worker.
void BM_PoolHandOffToIdleWorker(benchmark::State& state)
{
    ensure_runtime();
    bruk::thread_pool pool(1, 5000, bruk::thread::priority_normal);
    handoff h;
    pool.execute(bruk::runnable{&handoff::run, &handoff::del, &h});
    h.done.wait();
    for (auto _ : state) {
        // Let the worker reach its idle wait first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const steady::time_point given = steady::now();
        pool.execute(bruk::runnable{&handoff::run, &handoff::del, &h});
        h.done.wait();
        state.SetIterationTime(std::chrono::duration<double>(h.started - given).count());
    }
}
BENCHMARK(BM_PoolHandOffToIdleWorker)->UseManualTime()->Unit(benchmark::kMicrosecond);

int plus_one(int x)
{
    return x + 1;
}

// A deferred call on the scheduler pool, completed and waited for with sync.
void BM_PcallRoundTripOnSchedulerPool(benchmark::State& state)
{
    ensure_runtime();
    const bruk::executor pool = bruk::scheduler_pool();
    for (auto _ : state) {
        bruk::fut<int> input;
        const bruk::fut<int> result = bruk::pcall(pool, &plus_one, input);
        input.set(1);
        benchmark::DoNotOptimize(result.sync(5000));
    }
}
BENCHMARK(BM_PcallRoundTripOnSchedulerPool)->Unit(benchmark::kMicrosecond);

// The waiter notes when the timer's future completed.
struct fired {
    steady::time_point at;
    bruk::semaphore done{2147483647, 0};

    static void on_value(void* p)
    {
        auto* self = static_cast<fired*>(p);
        self->at = steady::now();
        self->done.post();
    }
    static void on_exception(void* p, const char*) { static_cast<fired*>(p)->done.post(); }
    static void mark_added(void* added) { *static_cast<bool*>(added) = true; }
};

// How late a timer fires after its due time; the due time is in whole
// milliseconds, so lateness below 1 ms is within the clock's resolution.
void BM_TimerLateness(benchmark::State& state)
{
    ensure_runtime();
    const long long delay = state.range(0);
    double late_us = 0;
    double worst_us = 0;
    for (auto _ : state) {
        fired f;
        const long long due = bruk::relative_time() + delay;
        const steady::time_point filed = steady::now();
        long long id = 0;
        const bruk::fut<int> timer = bruk::ptimer(due, &id);
        bool added = false;
        timer.add_notify(bruk::xapi_fut_notify{&f, &fired::on_value, &fired::on_exception}, &fired::mark_added,
                         &added);
        // Already fired: now is an upper bound of when.
        if (!added)
            f.at = steady::now();
        else if (!f.done.wait_ms(5000))
            state.SkipWithError("timer did not fire");
        const double late =
            std::chrono::duration<double, std::micro>(f.at - filed).count() - static_cast<double>(delay) * 1000.0;
        late_us += late;
        worst_us = std::max(worst_us, late);
    }
    state.counters["late_us"] = benchmark::Counter(late_us, benchmark::Counter::kAvgIterations);
    state.counters["worst_late_us"] = worst_us;
}
BENCHMARK(BM_TimerLateness)->Arg(1)->Arg(10)->Arg(50)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
