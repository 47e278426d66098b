/*
 * Runs tasks through the scheduler and checks when they start, in what order, and when their
 * runnables are deleted. Recorded runnables write their times, run count and deletion into a
 * record on the test's stack, so the deletion has to come before the record goes out of scope.
 * Gates hold a run in progress and a hand-driven executor holds turns not yet taken, which lets a
 * test cancel or drop at a known moment. The last test swaps in host hooks through global pointers
 * and clears them again.
 */
#include "base/bruk_pcall.h"
#include "base/bruk_ptimer.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_time.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// What a scheduled runnable did: when it started and ended each run, and
// whether it was deleted.
struct record {
    // Guards the two vectors, which the running thread fills while a test may copy them; the flag
    // and the counter are atomic and need no lock.
    std::mutex mutex;
    std::vector<long long> starts;
    std::vector<long long> ends;
    std::atomic<bool> deleted{false};
    std::atomic<int> runs{0};

    std::vector<long long> started()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return starts;
    }
};

struct recorded_task {
    record* rec;
    std::function<void()> body;

    void run()
    {
        {
            std::lock_guard<std::mutex> guard(rec->mutex);
            rec->starts.push_back(bruk::relative_time());
        }
        if (body)
            body();
        {
            std::lock_guard<std::mutex> guard(rec->mutex);
            rec->ends.push_back(bruk::relative_time());
        }
        // Counted last, so a reader that sees three runs also finds at least three starts and
        // ends.
        ++rec->runs;
    }
    ~recorded_task() { rec->deleted = true; }
};

bruk::runnable recorded(record& r, std::function<void()> body = {})
{
    return bruk::runnable_f<recorded_task>::make(new recorded_task{&r, std::move(body)});
}

// In milliseconds. With the period counted from the end of a run, two starts lie at least 40 + 15
// = 55 apart; counted from the start they could be 40 apart.
constexpr long long period = 40;
constexpr long long run_ms = 15;

TEST(Scheduler, PeriodicTasksCountThePeriodFromTheEndOfEachRun)
{
    struct periodic_case {
        const char* name;
        bruk::schedule_task_time type;
        bool in_pool;
    };
    const periodic_case cases[] = {
        {"every_now on the scheduler thread", bruk::every_now, false},
        {"every_after on the pool", bruk::every_after, true},
    };
    for (const periodic_case& c : cases) {
        SCOPED_TRACE(c.name);
        record r;
        long long id = 0;
        const long long filed = bruk::relative_time();
        bruk::schedule_task(&id, period, c.type, c.in_pool,
                            recorded(r, [] { std::this_thread::sleep_for(std::chrono::milliseconds(run_ms)); }));
        EXPECT_GT(id, 0);
        ASSERT_TRUE(testutil::eventually([&] { return r.runs.load() >= 3; }));
        bruk::cancel_task(id);
        // The task may be in mid-run when cancelled and still writes to r, so r must not leave
        // scope before the deletion.
        ASSERT_TRUE(testutil::eventually([&] { return r.deleted.load(); }));
        const std::vector<long long> starts = r.started();
        // A full period before the first run is required of every_after alone; the spacing of
        // later runs is the same for both types.
        if (c.type == bruk::every_after) {
            EXPECT_GE(starts[0] - filed, period);
        }
        for (size_t k = 1; k < starts.size(); ++k)
            EXPECT_GE(starts[k] - starts[k - 1], period + run_ms);
    }
}

TEST(Scheduler, DueTasksRunInIdOrderAndPastOnesAtOnce)
{
    // The order holds when all three were filed before the first two fell
    // due; a busy machine can hold the filing thread past that, when the
    // first two rightly run before the third is filed: such a round is
    // tried again.
    bool filedInTime = false;
    for (int round = 0; round < 20 && !filedInTime; ++round) {
        std::mutex order_mutex;
        std::vector<int> order;
        record r[3];
        const long long due = bruk::relative_time() + 30;
        for (int i = 0; i < 3; ++i) {
            // Time 1 already lies in the past, so the third task overtakes the two waiting for the
            // shared due time; those two tie and go by id, giving 2, 0, 1.
            bruk::schedule_task(nullptr, i == 2 ? 1 : due, bruk::once_at, false, recorded(r[i], [&, i] {
                                    std::lock_guard<std::mutex> guard(order_mutex);
                                    order.push_back(i);
                                }));
        }
        filedInTime = bruk::relative_time() < due;
        ASSERT_TRUE(testutil::eventually([&] { return r[0].deleted && r[1].deleted && r[2].deleted; }));
        std::lock_guard<std::mutex> guard(order_mutex);
        if (filedInTime) {
            EXPECT_EQ(order, (std::vector<int>{2, 0, 1}));
        }
    }
    EXPECT_TRUE(filedInTime) << "the three tasks were never filed within 30 ms";
}

TEST(Scheduler, CancellingAFiledTaskDeletesItUnrun)
{
    record r;
    long long id = 0;
    bruk::schedule_task(&id, bruk::relative_time() + 600000, bruk::once_at, true, recorded(r));
    bruk::cancel_task(id);
    // The due time is ten minutes away, so the runnable must have been deleted by the cancel,
    // before cancel_task returned.
    EXPECT_TRUE(r.deleted.load());
    EXPECT_EQ(r.runs.load(), 0);
    // An id that is no longer filed and a negative one must both be accepted without effect.
    bruk::cancel_task(id);
    bruk::cancel_task(-5);
}

TEST(Scheduler, CancellingARunningTaskLetsTheRunFinish)
{
    struct running_case {
        const char* name;
        bruk::schedule_task_time type;
        bool in_pool;
    };
    const running_case cases[] = {
        {"periodic on the pool", bruk::every_now, true},
        {"periodic on the scheduler thread", bruk::every_now, false},
        {"once-only on the pool", bruk::once_at, true},
    };
    for (const running_case& c : cases) {
        SCOPED_TRACE(c.name);
        record r;
        testutil::gate g;
        long long id = 0;
        // The body blocks in the gate, so the cancel below lands while the run is under way.
        bruk::schedule_task(&id, c.type == bruk::once_at ? 0 : 10, c.type, c.in_pool, recorded(r, [&] { g.pass(); }));
        g.wait_entered();
        bruk::cancel_task(id);
        // cancel_task neither deletes the runnable during its run nor waits for the run to end; if
        // it waited, the gate would never be opened and the test would hang.
        EXPECT_FALSE(r.deleted.load());
        g.open();
        ASSERT_TRUE(testutil::eventually([&] { return r.deleted.load(); }));
        // For the periodic cases this shows that the cancelled task was not filed again.
        EXPECT_EQ(r.runs.load(), 1);
    }
}

TEST(Scheduler, ThreadEndsWhenNothingIsFiledAndRestartsOnFiling)
{
    // Earlier tests may have left the thread winding down, so this one begins from a stopped
    // thread.
    ASSERT_TRUE(testutil::eventually([] { return !bruk::scheduler_running(); }));
    record r;
    long long id = 0;
    bruk::schedule_task(&id, bruk::relative_time() + 600000, bruk::once_at, false, recorded(r));
    EXPECT_TRUE(bruk::scheduler_running());
    bruk::cancel_task(id);
    EXPECT_TRUE(testutil::eventually([] { return !bruk::scheduler_running(); }));

    // A task still running does not keep the thread.
    record running;
    testutil::gate g;
    bruk::schedule_task(&id, 0, bruk::once_at, true, recorded(running, [&] { g.pass(); }));
    g.wait_entered();
    EXPECT_TRUE(testutil::eventually([] { return !bruk::scheduler_running(); }));
    g.open();
    ASSERT_TRUE(testutil::eventually([&] { return running.deleted.load(); }));
}

TEST(Scheduler, DroppedHandOffCountsAsTheTasksTurn)
{
    testutil::manual_executor ex;
    record once;
    record periodic;
    long long once_id = 0;
    long long periodic_id = 0;
    bruk::schedule_task_executor(&once_id, 0, bruk::once_at, ex.get(), recorded(once));
    bruk::schedule_task_executor(&periodic_id, 10, bruk::every_now, ex.get(), recorded(periodic));
    // Both turns must be waiting in the executor before the drop, or the later one would escape
    // it.
    ASSERT_TRUE(testutil::eventually([&] { return ex.size() == 2; }));
    ex.drop_all();
    // A once-only task has no further turn, so losing this one deletes it.
    EXPECT_TRUE(once.deleted.load());
    EXPECT_FALSE(periodic.deleted.load());
    // The periodic task is filed again and handed out once more.
    ASSERT_TRUE(testutil::eventually([&] { return ex.size() == 1; }));
    EXPECT_TRUE(ex.run_next());
    EXPECT_EQ(periodic.runs.load(), 1);
    bruk::cancel_task(periodic_id);
    // A turn handed out before the cancel holds the task until the executor
    // lets go of it; dropping it is the task's last turn.
    EXPECT_TRUE(testutil::eventually([&] {
        // Repeated on each poll, since a turn can still be handed over after an earlier drop.
        ex.drop_all();
        return periodic.deleted.load();
    }));
}

int called = 0;

int count_call(int x)
{
    ++called;
    return x;
}

TEST(Ptimer, FiresOrFailsWithTheDefaultExceptionWhenCancelled)
{
    struct timer_case {
        const char* name;
        bool cancel;
        const char* outcome;
        int calls;
    };
    // A timer that fires delivers 1, which count_call passes on; a cancelled one fails with a lone
    // colon as its text, and count_call is skipped.
    const timer_case cases[] = {{"fires", false, "1", 1}, {"cancelled", true, ":", 0}};
    for (const timer_case& c : cases) {
        SCOPED_TRACE(c.name);
        called = 0;
        long long id = 0;
        // The timer to be cancelled is set ten minutes ahead so that it does not fire first.
        const bruk::fut<int> timer = bruk::ptimer(bruk::relative_time() + (c.cancel ? 600000 : 20), &id);
        const bruk::fut<int> chained = bruk::pcall(bruk::scheduler_pool(), &count_call, timer);
        if (c.cancel)
            bruk::cancel_task(id);
        std::string got;
        try {
            got = std::to_string(chained.sync(5000));
        } catch (const bruk::exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.outcome);
        EXPECT_EQ(called, c.calls);
    }
}

// Stand-ins for a host's scheduler, recording what they were given.
long long hook_time = 0;
long long hook_cancelled = 0;

// The hook takes over the runnable behind data, so it has to call del once. It ignores the run
// function, which is why the run counts stay at 0.
void hook_schedule2(long long* id_out, long long time, int, bool, void (*)(void*), void (*del)(void*), void* data)
{
    hook_time = time;
    *id_out = 77;
    del(data);
}

// Returns the id, where hook_schedule2 writes it through a pointer; data has to be released here
// in the same way.
long long hook_schedule_executor(long long time, int, void (*)(void*, void (*)(void*), void (*)(void*), void*), void*,
                                 void (*)(void*), void (*del)(void*), void* data)
{
    hook_time = time;
    del(data);
    return 78;
}

void hook_cancel(long long id)
{
    hook_cancelled = id;
}

TEST(Scheduler, HostHooksReplaceTheBuiltInScheduler)
{
    record r1;
    record r2;
    long long id = 0;
    bruk::x_schedule_task2 = &hook_schedule2;
    bruk::schedule_task(&id, 123, bruk::once_at, false, recorded(r1));
    // The pointer is global, and a hook left in place would also take the tasks of later tests.
    bruk::x_schedule_task2 = nullptr;
    EXPECT_EQ(id, 77);
    EXPECT_EQ(hook_time, 123);

    bruk::x_schedule_task_executor = &hook_schedule_executor;
    bruk::schedule_task_executor(&id, 456, bruk::every_after, bruk::scheduler_pool(), recorded(r2));
    bruk::x_schedule_task_executor = nullptr;
    EXPECT_EQ(id, 78);
    EXPECT_EQ(hook_time, 456);

    bruk::x_cancel_task = &hook_cancel;
    bruk::cancel_task(78);
    bruk::x_cancel_task = nullptr;
    EXPECT_EQ(hook_cancelled, 78);
    EXPECT_TRUE(r1.deleted && r2.deleted);
    EXPECT_EQ(r1.runs + r2.runs, 0);
}

}  // namespace
