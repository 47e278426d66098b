/*
 * Runs counted jobs through bruk::thread_pool and one deferred call through the shared scheduler
 * pool. A job's destructor raises a counter after its body has returned, and the pool tests poll
 * that counter to learn that the work is over. Where workers have to stay busy, a gate holds them
 * inside their jobs until the test opens it. The jobs refer to locals of the test, so each pool
 * test waits for the expected deletions before it ends.
 */
#include "base/bruk_pcall.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_thread_pool.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A job that runs a function and says when it was deleted.
struct job {
    std::function<void()> body;
    // Belongs to the test and has to outlive the job, because the destructor writes to it.
    std::atomic<int>* deleted;
    void run() { body(); }
    ~job() { ++*deleted; }
};

bruk::runnable make_job(std::function<void()> body, std::atomic<int>& deleted)
{
    return bruk::runnable_f<job>::make(new job{std::move(body), &deleted});
}

TEST(ThreadPool, BusyPoolQueuesFirstInFirstOut)
{
    struct growth_case {
        const char* name;
        int max_threads;
        int jobs;
    };
    const growth_case cases[] = {{"one worker", 1, 3}, {"three workers", 3, 6}};
    for (const growth_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> deleted{0};
        testutil::gate hold;
        std::mutex order_mutex;
        std::vector<int> order;
        // Sized ahead, so that each job can store its thread at its own index whatever order the
        // jobs run in.
        std::vector<std::thread::id> ran_on(static_cast<size_t>(c.jobs));
        {
            bruk::thread_pool pool(c.max_threads, 5000, bruk::thread::priority_normal);
            for (int i = 0; i < c.jobs; ++i) {
                pool.execute(make_job(
                    [&, i] {
                        // Only as many jobs as there are workers wait at the gate, so the others
                        // have to queue. With three workers and six jobs, jobs 0 to 2 hold the
                        // workers and 3 to 5 wait in the queue.
                        if (i < c.max_threads)
                            hold.pass();
                        // Locked after the gate, since a job that waited there with the mutex held
                        // would block the others.
                        std::lock_guard<std::mutex> lock(order_mutex);
                        order.push_back(i);
                        ran_on[static_cast<size_t>(i)] = std::this_thread::get_id();
                    },
                    deleted));
            }
            // Checked without polling: the workers must be counted by the time execute returns,
            // and no job can be over while the gate is shut.
            EXPECT_EQ(pool.threads(), c.max_threads);
            EXPECT_EQ(deleted.load(), 0);
            hold.open();
            // Once the last job is deleted its body has returned, so order and ran_on can be read
            // below without the mutex.
            ASSERT_TRUE(testutil::eventually([&] { return deleted.load() == c.jobs; }));
            EXPECT_EQ(pool.threads(), c.max_threads);
        }
        // With one worker, queued work ran after the held job, in the order
        // it was given, on that same worker.
        if (c.max_threads == 1) {
            for (size_t k = 0; k < order.size(); ++k)
                EXPECT_EQ(order[k], static_cast<int>(k));
            for (const std::thread::id& id : ran_on)
                EXPECT_EQ(id, ran_on[0]);
        }
    }
}

TEST(ThreadPool, IdleWorkerIsReused)
{
    std::atomic<int> deleted{0};
    // An idle time far above any scheduling delay, so the worker cannot end
    // between the two jobs even on a loaded machine.
    bruk::thread_pool pool(4, 30000, bruk::thread::priority_normal);
    std::thread::id first;
    std::thread::id second;
    pool.execute(make_job([&] { first = std::this_thread::get_id(); }, deleted));
    // The job is deleted just before its worker files itself as idle.
    ASSERT_TRUE(testutil::eventually([&] { return deleted.load() == 1 && pool.idle_threads() == 1; }));
    pool.execute(make_job([&] { second = std::this_thread::get_id(); }, deleted));
    ASSERT_TRUE(testutil::eventually([&] { return deleted.load() == 2; }));
    EXPECT_EQ(first, second);
    // The limit is four, but the second job found an idle worker and started no new one.
    EXPECT_EQ(pool.threads(), 1);
}

TEST(ThreadPool, IdleWorkersEndAndAreStartedAgain)
{
    std::atomic<int> deleted{0};
    // The idle time of 300 ms is far below the 5000 ms that eventually polls by default, so the
    // worker's end falls within the wait.
    bruk::thread_pool pool(4, 300, bruk::thread::priority_normal);
    pool.execute(make_job([] {}, deleted));
    ASSERT_TRUE(testutil::eventually([&] { return deleted.load() == 1; }));
    EXPECT_TRUE(testutil::eventually([&] { return pool.threads() == 0; }));
    // A pool whose workers all ended starts a new one on demand.
    pool.execute(make_job([] {}, deleted));
    EXPECT_TRUE(testutil::eventually([&] { return deleted.load() == 2; }));
}

TEST(ThreadPool, WorkOutlivesThePoolObject)
{
    std::atomic<int> deleted{0};
    testutil::gate hold;
    std::atomic<bool> ran{false};
    {
        // The single worker is held in the first job, so the second is still queued when the pool
        // object goes. The destructor must not wait for the work, because the gate opens only
        // after this block.
        bruk::thread_pool pool(1, 50, bruk::thread::priority_normal);
        pool.execute(make_job([&] { hold.pass(); }, deleted));
        pool.execute(make_job([&] { ran = true; }, deleted));
    }
    hold.open();
    EXPECT_TRUE(testutil::eventually([&] { return deleted.load() == 2; }));
    EXPECT_TRUE(ran.load());
}

int on_pool_thread(int x)
{
    return x + 1;
}

TEST(SchedulerPool, RunsDeferredCalls)
{
    const bruk::executor pool = bruk::scheduler_pool();
    EXPECT_EQ(pool.ctx, bruk::scheduler_pool().ctx);
    bruk::fut<int> input;
    // The input has no value yet, so the call is deferred until set supplies 41, and the result is
    // 42.
    const bruk::fut<int> result = bruk::pcall(pool, &on_pool_thread, input);
    input.set(41);
    EXPECT_EQ(result.sync(5000), 42);
}

}  // namespace
