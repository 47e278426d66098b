/*
 * Checks the semaphore, thread, lock and clock wrappers, often by letting a second thread act
 * while the test thread waits with a time limit. The Runtime environment starts the shared
 * services before the first test and joins remaining threads after the last. Waits that should
 * succeed get long limits, up to 60 seconds, so that a slow machine does not fail them. Thread
 * objects that live on a test's stack are joined before they and the semaphores they refer to go
 * out of scope.
 */
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_semaphore.h"
#include "base/bruk_thread.h"
#include "base/bruk_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

class Runtime : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_unixtime();
        bruk::init_bruklock();
        bruk::task_lock();
        bruk::init_timer();
        bruk::init_thread();
    }
    // The tests detach threads of their own; as the program's exit does, they
    // are joined before the process ends, or the thread checker counts them
    // as leaked.
    void TearDown() override { EXPECT_TRUE(bruk::join_all_threads(60000)); }
};

// Initialising a namespace-scope variable registers the environment without needing a main
// function to do it. GoogleTest takes ownership of the pointer, so it must not be deleted here.
const auto* const runtime_env = ::testing::AddGlobalTestEnvironment(new Runtime);

TEST(Semaphore, ZeroWaitOnEmptyFailsAtOnce)
{
    bruk::semaphore s(2147483647, 0);
    EXPECT_FALSE(s.wait_ms(0));
    // A negative time counts as no wait at all. Taken as "no limit", it would hang here, since
    // nobody posts.
    EXPECT_FALSE(s.wait_ms(-5));
}

TEST(Semaphore, ZeroWaitTakesOneUnit)
{
    // Three units allow three waits and the fourth must fail, which shows that a zero wait takes a
    // unit and does not just look at the count.
    bruk::semaphore s(2147483647, 3);
    EXPECT_TRUE(s.wait_ms(0));
    EXPECT_TRUE(s.wait_ms(0));
    EXPECT_TRUE(s.wait_ms(0));
    EXPECT_FALSE(s.wait_ms(0));
}

TEST(Semaphore, TimedWaitRunsOutNoEarlierThanAsked)
{
    bruk::semaphore s(2147483647, 0);
    const long long start = bruk::relative_time();
    // wait takes seconds where wait_ms takes milliseconds, so 1 here is compared with 1000 on the
    // clock. Just the lower bound is checked, since a busy machine may wake the thread late.
    EXPECT_FALSE(s.wait(1L));
    EXPECT_GE(bruk::relative_time() - start, 1000);
}

TEST(Semaphore, PostFromAnotherThreadWakesTimedWait)
{
    bruk::semaphore ready(2147483647, 0);
    bruk::semaphore s(2147483647, 0);
    class poster : public bruk::thread {
    public:
        poster(bruk::semaphore& r, bruk::semaphore& s) : thread(false, "poster", 1), m_ready(r), m_s(s) {}
        ~poster() override = default;
    protected:
        void run() override
        {
            // Holds the post back until the test has started the thread and posted ready.
            m_ready.wait();
            m_s.post();
        }
    private:
        bruk::semaphore& m_ready;
        bruk::semaphore& m_s;
    } t(ready, s);
    t.detach();
    // The poster may now post before or after the wait below begins. Both orders pass, since a
    // semaphore keeps a unit that nobody is waiting for yet.
    ready.post();
    EXPECT_TRUE(s.wait_ms(60000));
    // t, ready and s all live in this stack frame, so the thread has to be over before they are
    // destroyed.
    t.join();
}

TEST(Semaphore, ManyThreadsBalancePostsAndWaits)
{
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    bruk::semaphore s(2147483647, 0);
    std::atomic<int> taken{0};
    class worker : public bruk::thread {
    public:
        worker(bruk::semaphore& s, std::atomic<int>& taken) : thread(false, "", 0), m_s(s), m_taken(taken) {}
        ~worker() override = default;
    protected:
        void run() override
        {
            // Each round posts before it waits, so there are never more waits begun than units
            // posted and no worker is left without one. A worker may well take a unit that another
            // posted; the total is what counts.
            for (int i = 0; i < rounds; ++i) {
                m_s.post();
                if (m_s.wait_ms(60000))
                    ++m_taken;
            }
        }
    private:
        bruk::semaphore& m_s;
        std::atomic<int>& m_taken;
    };
    // Held by pointer, so that a running worker keeps its address when the vector grows.
    std::vector<std::unique_ptr<worker>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<worker>(s, taken));
        workers.back()->detach();
    }
    for (auto& w : workers)
        w->join();
    // 8 threads of 2000 rounds make 16000 successful waits. The zero wait after that proves that
    // no unit is left over.
    EXPECT_EQ(taken.load(), threads * rounds);
    EXPECT_FALSE(s.wait_ms(0));
}

class noop_thread : public bruk::thread {
public:
    explicit noop_thread(bool auto_delete, const std::string& name = "", int number = 0)
        : thread(auto_delete, name, number) {}
    ~noop_thread() override = default;
protected:
    void run() override {}
};

TEST(Thread, NameCarriesNumberOnlyWhenNamed)
{
    EXPECT_EQ(noop_thread(false, "worker", 3).name(), "worker:3");
    EXPECT_EQ(noop_thread(false, "", 7).name(), "");
}

TEST(Thread, SecondDetachThrowsWithoutCounting)
{
    noop_thread t(false);
    t.detach();
    t.join();
    // Read after the first run has been joined, so the comparison at the end covers the second
    // detach alone.
    const int before = *bruk::thread_startup_error;
    try {
        t.detach();
        FAIL() << "second detach succeeded";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'detach'");
    }
    EXPECT_EQ(*bruk::thread_startup_error, before);
}

TEST(Thread, NeverStartedThreadIsJoinedAndDestroyedAtOnce)
{
    // Shared with the checking thread, which outlives the test if join or
    // the destructor hangs.
    struct outcome {
        std::atomic<bool> ran{false};
        bruk::semaphore finished{2147483647, 0};
    };
    class flagging_thread : public bruk::thread {
    public:
        explicit flagging_thread(outcome& o) : thread(false, "", 0), m_outcome(o) {}
        ~flagging_thread() override = default;
    protected:
        void run() override { m_outcome.ran = true; }
    private:
        outcome& m_outcome;
    };
    const auto seen = std::make_shared<outcome>();
    const int before = *bruk::thread_startup_error;
    // The lambda has its own copy of the shared_ptr, so the outcome lives until both sides are
    // done with it. The calls that might hang run on a separate thread, which lets the test give
    // up after 20 seconds and report the failure.
    std::thread([seen] {
        // Never detached, so run must not be called and ran has to stay false.
        auto* t = new flagging_thread(*seen);
        t->join();
        delete t;
        seen->finished.post();
    }).detach();
    ASSERT_TRUE(seen->finished.wait_ms(20000)) << "join or the destructor waited for a thread never started";
    EXPECT_FALSE(seen->ran);
    EXPECT_EQ(*bruk::thread_startup_error, before);
}

TEST(Thread, DetachedThreadDeletesItself)
{
    // Static, because the posting destructor can run on the other thread and may still be inside
    // post when the test returns. A semaphore on the stack could be gone by then.
    static bruk::semaphore deleted(2147483647, 0);
    class self_deleting : public bruk::thread {
    public:
        self_deleting() : thread(true, "self", 1) {}
        ~self_deleting() override { deleted.post(); }
    protected:
        void run() override {}
    };
    (new self_deleting)->detach();
    EXPECT_TRUE(deleted.wait_ms(60000));
}

// Another thread's attempt to take a lock: `taken` is posted once it holds
// the lock (it lets go at once). How long a lock that must stay held is
// watched: a working lock passes however slow the machine is.
class contender {
public:
    explicit contender(std::function<void()> take) : m_thread([this, take] {
        take();
        m_taken.post();
    })
    {
    }
    // Waits until the lock was taken and let go, so the holder must release it first or this never
    // returns. The tests do so with reset: at scope end the contender, declared last, would be
    // destroyed before the locks.
    ~contender() { m_thread.join(); }
    contender(const contender&) = delete;
    contender& operator=(const contender&) = delete;

    bool took_within(int ms) { return m_taken.wait_ms(ms); }

private:
    // Must stay declared ahead of m_thread. Members are built in declaration order, and the thread
    // may post this semaphore as soon as it starts.
    bruk::semaphore m_taken{2147483647, 0};
    std::thread m_thread;
};

// A passing lock test waits this out in full twice: once while the lock is held twice, once while
// it is held once.
constexpr int held_watch_ms = 200;

TEST(RecMutex, HeldTwiceUntilBothReleases)
{
    bruk::rec_mutex m;
    // unique_ptr lets each hold be released at a chosen point. The second hold comes from the same
    // thread and would block for good on a mutex that is not recursive.
    auto outer = std::make_unique<bruk::rec_lock>(m);
    auto inner = std::make_unique<bruk::rec_lock>(&m);
    contender other([&m] { const bruk::rec_lock taken(m); });
    EXPECT_FALSE(other.took_within(held_watch_ms)) << "taken while held twice";
    inner.reset();
    EXPECT_FALSE(other.took_within(held_watch_ms)) << "taken while still held once";
    outer.reset();
    EXPECT_TRUE(other.took_within(20000)) << "not taken after both releases";
}

TEST(GlobalLock, HeldTwiceUntilBothReleases)
{
    auto outer = std::make_unique<bruk::global_lock>();
    auto inner = std::make_unique<bruk::global_lock>();
    // No mutex is named anywhere: separately made global_lock objects have to exclude each other
    // across threads.
    contender other([] { const bruk::global_lock taken; });
    EXPECT_FALSE(other.took_within(held_watch_ms)) << "taken while held twice";
    inner.reset();
    EXPECT_FALSE(other.took_within(held_watch_ms)) << "taken while still held once";
    outer.reset();
    EXPECT_TRUE(other.took_within(20000)) << "not taken after both releases";
}

TEST(Clock, AddMsCarriesIntoSeconds)
{
    // 600 ms plus 1500 ms is 2100 ms, so two seconds carry over (10 + 2 = 12) and 100000000 ns
    // remain.
    timespec t{10, 600000000};
    bruk::add_ms(t, 1500);
    EXPECT_EQ(t.tv_sec, 12);
    EXPECT_EQ(t.tv_nsec, 100000000);
}

TEST(Clock, NanosecondsToMillisecondsTruncates)
{
    // 2999999999 / 1000000 is 2999.999999, which is cut to 2999; rounding would give 3000.
    EXPECT_EQ(bruk::get_ms_from_ns(2999999999LL), 2999);
    EXPECT_EQ(bruk::get_ns(timespec{2, 5}), 2000000005LL);
}

TEST(Clock, RelativeTimeNeverDecreases)
{
    long long last = bruk::relative_time();
    for (int i = 0; i < 10000; ++i) {
        const long long now = bruk::relative_time();
        // Equal readings are allowed, since many passes of the loop fit into one millisecond.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Clock, AbsoluteTimeIsWallClock)
{
    // time gives whole seconds, so this lower bound can lie up to a second before the actual
    // moment.
    const long long before = static_cast<long long>(time(nullptr)) * 1000;
    const long long now = bruk::absolute_time();
    EXPECT_GE(now, before);
    EXPECT_EQ(bruk::absolute_time_t(), bruk::absolute_time() / 1000);
}

TEST(LocalTime, AsctimeDropsLineFeed)
{
    tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 1 January 2000, with
    // weekday 6 for Saturday.
    t.tm_year = 100;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_wday = 6;
    EXPECT_EQ(bruk::asctime(t), "Sat Jan  1 00:00:00 2000");
}

TEST(LocalTime, CtimeOfEpochInUtc)
{
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ, so that the result does not depend on the machine's
    // own zone. The setting stays for the rest of the process.
    tzset();
    EXPECT_EQ(bruk::ctime(0), "Thu Jan  1 00:00:00 1970");
}

TEST(Process, DropDeadEndsWithSegfault)
{
    // The statement runs in a child process, so the crash ends the child and not the test program.
    EXPECT_DEATH(bruk::drop_dead(), "");
}

TEST(Process, SilentTerminateKillsOrExits)
{
    // true ends the process with exit status 0, false with SIGKILL, which no handler can catch.
    EXPECT_EXIT(bruk::silent_terminate(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(bruk::silent_terminate(false), ::testing::KilledBySignal(SIGKILL), "");
}

}  // namespace
