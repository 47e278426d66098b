/*
 * Checks per-thread deadlines, named sections and the report written once a deadline has passed.
 * The report tests hand write_deadlock_report an invented time instead of waiting, then read and
 * delete deadlock.log in a scratch working directory. A worker thread, moved on step by step,
 * supplies sections beside those of the main thread. The preventor ends its process, so it runs
 * inside death tests and the parent inspects what the child left behind. Two further tests cover
 * the process-time records.
 */
#include "scratch.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fs.h"
#include "base/bruk_time.h"
#include "base/bruk_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using files_test::read_whole;
using files_test::scratch;

// Far beyond any "now" a test passes, so a thread's deadline from one test
// never counts as passed in another.
constexpr int32_t far_future = 1000000;

std::string id_text(pthread_t id)
{
    return std::to_string(static_cast<unsigned long>(id));
}

// The deadline that prevent_timeout(seconds) set, read without a clock tick
// in between.
int32_t set_deadline(int32_t seconds)
{
    for (;;) {
        const auto before = static_cast<int32_t>(bruk::relative_time_t());
        bruk::prevent_timeout(seconds);
        // An unchanged clock proves that prevent_timeout saw the same second: with 41 before and
        // after, a call with 5 set exactly 46. If the clock moved on, the next round sets the
        // deadline anew.
        if (static_cast<int32_t>(bruk::relative_time_t()) == before)
            return before + seconds;
    }
}

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log goes to the current directory, so each test moves into its own and TearDown
        // moves back before `dir` is destroyed.
        old_dir = bruk::get_current_dir();
        bruk::change_current_dir(dir.path());
    }

    void TearDown() override
    {
        bruk::prevent_timeout(far_future);
        bruk::change_current_dir(old_dir);
    }

    // Returns whether some thread is past its deadline at `now`. The lock is held across the call
    // because a worker thread may be running at the same time.
    bool check(int32_t now)
    {
        bruk::rec_lock guard(bruk::m_threads_mtx);
        return bruk::write_deadlock_report(now, "STAMP");
    }

    // Returns what was logged since the last call, as the file is deleted after reading; an empty
    // string means that no log was written.
    std::string report()
    {
        if (!bruk::file_exists(dir / "deadlock.log"))
            return "";
        std::string text = read_whole(dir / "deadlock.log");
        bruk::delete_file(dir / "deadlock.log");
        return text;
    }

    scratch dir;
    std::string old_dir;
    const std::string me = id_text(pthread_self());
};

TEST_F(Watchdog, ADeadlinePassesOnlyAfterItsSecond)
{
    // The comparison is strict: with a deadline of 46, time 46 is still in time and 47 is late.
    const int32_t deadline = set_deadline(5);
    EXPECT_FALSE(check(deadline));
    EXPECT_EQ(report(), "");
    EXPECT_TRUE(check(deadline + 1));
    EXPECT_EQ(report(), "STAMP deadlock detected in thread " + me + "\n");
}

TEST_F(Watchdog, ALaterDeadlineReplacesTheEarlierOne)
{
    // If the clock reads T, the deadlines are T-100 and about T+100. The first check, at T+50,
    // would fail had the old one survived; the second, at T+150, is past both. A second ticking by
    // between the calls does not matter.
    const int32_t early = set_deadline(-100);
    set_deadline(100);
    EXPECT_FALSE(check(early + 150));
    EXPECT_TRUE(check(early + 250));
    report();
}

// A thread that opens two sections and leaves them one step at a time, each
// step when told to.
class section_worker {
public:
    section_worker()
        : m_reached_f{m_reached[0].get_future(), m_reached[1].get_future(), m_reached[2].get_future()},
          m_go_f{m_go[0].get_future(), m_go[1].get_future(), m_go[2].get_future()},
          m_thread([this] {
              {
                  // Step 0 is reached with both sections open, step 1 with the outer one alone and
                  // step 2 with none.
                  bruk::timeout_section outer("worker outer");
                  {
                      bruk::timeout_section inner("worker inner");
                      step(0);
                  }
                  step(1);
              }
              step(2);
              bruk::prevent_timeout(far_future);
          })
    {
        // Waits for the worker to enter step 0, so id() is valid as soon as the constructor
        // returns.
        m_id = m_id_promise.get_future().get();
    }

    ~section_worker()
    {
        // Releases the steps the test did not get to, for instance after a failed assertion, so
        // that the join need not sit through their time limits. Starting at m_next avoids setting
        // a promise twice, which would throw.
        for (int i = m_next; i < 3; ++i)
            advance();
        m_thread.join();
    }

    pthread_t id() const { return m_id; }

    // Waits until the worker reached its next step, then lets it go on.
    void reach() { ASSERT_EQ(m_reached_f[m_next].wait_for(std::chrono::seconds(10)), std::future_status::ready); }
    // Moves on to the next step, so reach() and advance() must be called in turn. A value set
    // before the worker waits is kept in the future and not lost.
    void advance() { m_go[m_next++].set_value(); }

private:
    void step(int i)
    {
        if (i == 0)
            m_id_promise.set_value(pthread_self());
        m_reached[i].set_value();
        // The limit lets the worker end even if the test never releases it.
        m_go_f[i].wait_for(std::chrono::seconds(10));
    }

    std::promise<pthread_t> m_id_promise;
    std::promise<void> m_reached[3];
    std::promise<void> m_go[3];
    std::future<void> m_reached_f[3];
    std::future<void> m_go_f[3];
    int m_next = 0;
    pthread_t m_id{};
    // Must stay the last member: the thread starts as soon as it is initialised and at once uses
    // the promises and futures above.
    std::thread m_thread;
};

TEST_F(Watchdog, TheReportListsEverySectionOutermostFirst)
{
    bruk::timeout_section mine("main section");
    section_worker worker;
    const std::string w = id_text(worker.id());
    const std::string late = "STAMP deadlock detected in thread " + me + "\n";
    const auto sections = [&](const std::string& worker_lines) {
        const std::string main_line = "STAMP " + me + " -> [main section]\n";
        // The expected report lists threads by ascending id. Which id is lower varies from run to
        // run, so the text is put together either way.
        return worker.id() < pthread_self() ? worker_lines + main_line : main_line + worker_lines;
    };
    // Only the main thread is late here, so one "deadlock detected" line is expected, although the
    // worker's open sections are listed too.
    const int32_t deadline = set_deadline(-1);

    worker.reach();
    EXPECT_TRUE(check(deadline + 1));
    EXPECT_EQ(report(), late + sections("STAMP " + w + " -> [worker outer]\nSTAMP " + w + " -> [worker inner]\n"));
    worker.advance();

    worker.reach();
    EXPECT_TRUE(check(deadline + 1));
    EXPECT_EQ(report(), late + sections("STAMP " + w + " -> [worker outer]\n"));
    worker.advance();

    worker.reach();
    EXPECT_TRUE(check(deadline + 1));
    EXPECT_EQ(report(), late + sections(""));
}

void stop_core_dumps()
{
    // Keeps the intended crash from leaving a core file. It is called inside the death tests, so
    // the limit applies to their child process alone.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

TEST_F(Watchdog, PreventorWritesTheReportAndEndsTheProcess)
{
    // The block runs in a child process that shares the scratch directory, so its log can be read
    // below. The deadline is past from the start; the sleep gives the preventor time to act, and
    // if it runs out the child survives and the test fails.
    EXPECT_DEATH(
        {
            stop_core_dumps();
            bruk::timeout_section section("stuck");
            bruk::prevent_timeout(-10);
            new bruk::preventor;
            sleep(10);
        },
        "");
    const auto lines = files_test::lines_of(report());
    ASSERT_EQ(lines.size(), 2u);
    // The real time cannot be predicted, so the 24-character stamp is taken from the first line
    // and the second must carry the same one.
    const std::string stamp = lines[0].substr(0, 24);
    EXPECT_EQ(lines[0], stamp + " deadlock detected in thread " + me);
    EXPECT_EQ(lines[1], stamp + " " + me + " -> [stuck]");
}

TEST_F(Watchdog, PreventorEndsTheProcessEvenWithoutALog)
{
    bruk::create_directory(dir / "gone");
    EXPECT_DEATH(
        {
            stop_core_dumps();
            // A working directory that no longer exists: the log cannot be opened.
            bruk::change_current_dir(dir / "gone");
            bruk::remove_directory(dir / "gone");
            bruk::prevent_timeout(-10);
            new bruk::preventor;
            sleep(10);
        },
        "");
    EXPECT_FALSE(bruk::file_exists(dir / "deadlock.log"));
}

TEST(ProcessTime, DifferenceOfTwoRecords)
{
    // With no elapsed time all three results are 0, even though the counters moved. An elapsed
    // time below the CPU time is raised to it: 150 - 100 = 50 becomes 30 + 40 = 70. The last row
    // wraps at 32 bits: 0x10 - 0xFFFFFFF0 gives 0x20.
    const struct {
        bruk::process_time_ctx start, end;
        uint64_t system, user, elapsed;
    } cases[] = {
        {{1, 2, 100}, {5, 9, 100}, 0, 0, 0},
        {{10, 20, 100}, {15, 30, 200}, 5, 10, 100},
        {{0, 0, 100}, {30, 40, 150}, 30, 40, 70},
        {{0xFFFFFFF0u, 0, 0xFFFFFFF0u}, {0x10, 0, 0x30}, 0x20, 0, 0x40},
    };
    for (const auto& c : cases) {
        // No row expects 9, so an output left unset is noticed.
        uint64_t system = 9, user = 9, elapsed = 9;
        bruk::process_time_diff(&c.start, &c.end, system, user, elapsed);
        EXPECT_EQ(system, c.system);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(elapsed, c.elapsed);
    }
}

TEST(ProcessTime, RecordsSampleTheProcess)
{
    bruk::process_time_ctx* start = bruk::process_time_record();
    // volatile keeps the compiler from dropping the loop, whose purpose is to use up CPU time.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 20000000; ++i)
        spin = spin + static_cast<uint64_t>(i);
    bruk::process_time_ctx* end = bruk::process_time_record();
    uint64_t system = 0, user = 0, elapsed = 0;
    bruk::process_time_diff(start, end, system, user, elapsed);
    EXPECT_GE(elapsed, system + user);
    EXPECT_GE(end->user, start->user);
    bruk::process_time_destroy(start);
    bruk::process_time_destroy(end);
}

}  // namespace
