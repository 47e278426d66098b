/*
 * Uses futures, timers, periodic tasks and shared handles from four workers at once and checks the
 * totals afterwards. A worker notes the expected text of a chain as it builds it and compares
 * after its loop, so results arrive while more work is being filed. Mismatches and deletions go
 * into atomic counters, which the test thread reads once the workers have been joined.
 */
#include "base/bruk_object.h"
#include "base/bruk_pcall.h"
#include "base/bruk_ptimer.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

int add(int a, int b)
{
    return a + b;
}

int pass_on(int a)
{
    return a;
}

std::string outcome(const bruk::fut<int>& f)
{
    try {
        return std::to_string(f.sync(20000));
    } catch (const bruk::exception& e) {
        return e.what();
    }
}

struct counted_runnable {
    std::atomic<int>* runs;
    std::atomic<int>* deleted;
    void run() { ++*runs; }
    ~counted_runnable() { ++*deleted; }
};

struct shared_thing {
    std::atomic<int>* deleted;
    ~shared_thing() { ++*deleted; }
};

constexpr int workers = 4;
constexpr int rounds = 250;

// Every worker builds chains of deferred calls over futures that other
// threads complete, files timers and periodic tasks and cancels some of them
// at once and some from elsewhere while they may be running; handles to
// shared objects are copied and dropped all along. Afterwards every future has
// a result that matches how it was completed and every runnable was deleted
// exactly once.
TEST(Stress, FuturesTimersAndCancellationsAcrossThreads)
{
    const bruk::executor pool = bruk::scheduler_pool();
    std::atomic<int> task_runs{0};
    std::atomic<int> task_deleted{0};
    std::atomic<int> things_deleted{0};
    std::atomic<int> tasks_filed{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;

    for (int w = 0; w < workers; ++w) {
        // The worker number is copied because it changes as the loop goes on; the rest is shared
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, w] {
            // A fixed seed per worker, such as 2 * 7919 + 1 = 15839 for w = 2, repeats the same
            // choices in each run, though the interleaving of threads still varies.
            std::mt19937 rng(static_cast<unsigned>(w) * 7919u + 1u);
            const bruk::object<shared_thing> thing(new shared_thing{&things_deleted});
            std::vector<std::pair<bruk::fut<int>, std::string>> expected;
            std::vector<std::pair<bruk::fut<int>, long long>> timers;
            std::vector<long long> periodic;
            for (int i = 0; i < rounds; ++i) {
                bruk::fut<int> a;
                bruk::fut<int> b;
                const bruk::fut<int> sum = bruk::pcall(pool, &add, a, b);
                const bruk::fut<int> chained = bruk::pcall(pool, &pass_on, sum);
                const bool fail = rng() % 4 == 0;
                // The captured futures share their state with a and b, so completing them here
                // completes sum. A failing round ends with the text from a, a good one with 1 + 2
                // = 3.
                std::thread completer([a, b, fail, thing] {
                    bruk::object<shared_thing> copy(thing);
                    b.set(2);
                    if (fail)
                        a.set_exception(bruk::exception("broken"));
                    else
                        a.set(1);
                });
                expected.emplace_back(chained, fail ? "broken" : "3");

                long long timer_id = 0;
                const bruk::fut<int> timer =
                    bruk::ptimer(bruk::relative_time() + static_cast<long long>(rng() % 4), &timer_id);
                const bruk::fut<int> after_timer = bruk::pcall(pool, &pass_on, timer);
                // The timer is due 0 to 3 ms after filing, so it may fire before the cancel; that
                // is why both outcomes are accepted later.
                if (rng() % 3 == 0)
                    bruk::cancel_task(timer_id);
                timers.emplace_back(after_timer, timer_id);

                // Rounds 0, 25 and so on up to 225 file a task: ten per worker, forty in all,
                // alternating every_after and every_now.
                if (i % 25 == 0) {
                    long long id = 0;
                    bruk::schedule_task(&id, 1, (i / 25) % 2 ? bruk::every_now : bruk::every_after, rng() % 2 == 0,
                                        bruk::runnable_f<counted_runnable>::make(
                                            new counted_runnable{&task_runs, &task_deleted}));
                    ++tasks_filed;
                    periodic.push_back(id);
                }
                if (!periodic.empty() && rng() % 10 == 0) {
                    bruk::cancel_task(periodic.front());
                    periodic.erase(periodic.begin());
                }
                completer.join();
            }
            // A periodic task left filed would keep running undeleted, and the final count would
            // not match.
            for (long long id : periodic)
                bruk::cancel_task(id);
            for (const auto& [f, want] : expected) {
                if (outcome(f) != want)
                    ++failures;
            }
            for (const auto& [f, id] : timers) {
                // The timer may have fired or been cancelled before, and a late cancel must not
                // disturb the result.
                bruk::cancel_task(id);
                const std::string got = outcome(f);
                if (got != "1" && got != ":")
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(things_deleted.load(), workers);
    // Cancelling does not wait for a run in progress, so the last deletions can come after the
    // joins; the poll allows them 20 seconds.
    const long long end = bruk::relative_time() + 20000;
    while (task_deleted.load() != tasks_filed.load() && bruk::relative_time() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(task_deleted.load(), tasks_filed.load());
}

}  // namespace
