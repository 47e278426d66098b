#include "base/bruk_pcall.h"
#include "base/bruk_thread_pool.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* const limited_marker = "BRUK_TEST_NO_NEW_THREADS";

struct job {
    std::function<void()> body;
    std::atomic<int>* runs;
    std::atomic<int>* deleted;
    void run()
    {
        body();
        ++*runs;
    }
    ~job() { ++*deleted; }
};

void set_thread_limit(rlim_t soft)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &limit), 0);
    limit.rlim_cur = soft == RLIM_INFINITY ? limit.rlim_max : soft;
    ASSERT_EQ(setrlimit(RLIMIT_NPROC, &limit), 0) << errno;
}

int twice(int x)
{
    return 2 * x;
}

// Runs as an unprivileged user whose process limit is lowered once the pool
// has one worker, so every further thread start fails.
void limited_scenario()
{
    ASSERT_EQ(setgid(65534), 0);
    ASSERT_EQ(setuid(65534), 0);
    std::atomic<int> runs{0};
    std::atomic<int> deleted{0};
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    bruk::thread_pool pool(4, 50, bruk::thread::priority_normal);
    pool.execute(bruk::runnable_f<job>::make(new job{[&] {
                                                          std::unique_lock<std::mutex> lock(m);
                                                          cv.wait(lock, [&] { return open; });
                                                      },
                                                      &runs, &deleted}));
    set_thread_limit(0);

    // A worker lives: the work waits in the queue for it.
    EXPECT_NO_THROW(pool.execute(bruk::runnable_f<job>::make(new job{[] {}, &runs, &deleted})));
    EXPECT_EQ(pool.threads(), 1);
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
    }
    cv.notify_all();
    ASSERT_TRUE(testutil::eventually([&] { return deleted.load() == 2; }));
    EXPECT_EQ(runs.load(), 2);

    // No worker lives: the work is deleted unrun and the failure reported.
    ASSERT_TRUE(testutil::eventually([&] { return pool.threads() == 0; }));
    try {
        pool.execute(bruk::runnable_f<job>::make(new job{[] {}, &runs, &deleted}));
        ADD_FAILURE() << "execute without any worker returned";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'detach'");
    }
    EXPECT_EQ(deleted.load(), 3);
    EXPECT_EQ(runs.load(), 2);

    // Through the executor adapter a dropped deferred call fails its result.
    bruk::fut<int> input;
    input.set(1);
    const bruk::fut<int> result = bruk::pcall(bruk::executor_f<bruk::thread_pool>::make(&pool), &twice, input);
    try {
        result.get();
        ADD_FAILURE() << "the dropped call's result did not fail";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), ":Error in 'execute'");
    }
    set_thread_limit(RLIM_INFINITY);
}

TEST(ThreadPoolStart, WorkIsQueuedOrDroppedWhenNoWorkerStarts)
{
    if (std::getenv(limited_marker)) {
        limited_scenario();
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "dropping to an unprivileged user needs root";
    // The limit and the user change are process-wide, so they happen in a
    // fresh copy of this test binary.
    std::vector<std::string> env_text{std::string(limited_marker) + "=1"};
    for (char** e = environ; *e; ++e)
        env_text.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& s : env_text)
        env.push_back(s.data());
    env.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=ThreadPoolStart.WorkIsQueuedOrDroppedWhenNoWorkerStarts";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
