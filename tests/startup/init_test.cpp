// Runtime start-up. Start-up happens once per process, so every case runs in
// a child process forked from a parent that never starts the runtime; the
// child reports its first failed check on standard error and exits 1.
#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_executor.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_semaphore.h"
#include "base/bruk_thread.h"
#include "bruk_init.h"
#include "http/xstd-http.h"
#include "net/bruk_poller.h"
#include "support/failure_text.h"
#include "tr/bruk_tr_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>

namespace {

using test_support::failure_text;

// Takes the place of the EXPECT macros in the child, whose failures would not reach the parent:
// only the exit status and standard error do. _Exit ends the child at once, without running exit
// handlers.
void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::_Exit(1);
    }
}

// Reaching the end of the body exits 0, and the empty pattern accepts whatever is on standard
// error. The body is a single macro argument, so a comma in it has to stand inside parentheses;
// braces do not protect it.
#define IN_FRESH_PROCESS(body) EXPECT_EXIT({ body std::_Exit(0); }, ::testing::ExitedWithCode(0), "")

// What the start-up has set up at the moment a host hook is first called.
struct progress {
    bool taken = false;
    bool threads = false;
    bool http_codes = false;
    bool poller = false;
    bool markup = false;
};

// These globals are changed in the forked child only, so each case starts from the values given
// here.
progress g_at_first_lock;
int g_locks = 0;
int g_buffer_inits = 0;
int g_lines = 0;
// Only the address matters: the runtime must keep this cell as its start-up error cell and not its
// own.
int g_host_cell = 0;

void host_lock()
{
    // Only the first call takes the snapshot; later locking would show a runtime that is further
    // on and overwrite the evidence.
    if (g_locks++ == 0)
        g_at_first_lock = {true, bruk::m_threads_mtx != nullptr, xstd::g_http_error_codes != nullptr,
                           module != nullptr, bruk::valid_translate_tag("b")};
}
void host_unlock() {}
void host_line(const char*) { ++g_lines; }
void host_buffer_init() { ++g_buffer_inits; }

// The stubs from here on do no work. The tests mostly compare their addresses with the runtime's
// hook pointers, and a returned 42 shows that relative_time really goes through the host.
long long host_relative_time() { return 42; }
long long host_schedule(long long, int, bool, void (*)(void*), void (*)(void*), void*) { return 1; }
void host_cancel(long long) {}
int host_socket(int, int, int, bruk::socket_open_fn, bruk::socket_close_fn) { return -1; }
int host_socket2(int, int, int, bruk::socket_open_fn, bruk::socket_close_fn) { return -2; }
int host_socket3(int, int, int, bruk::socket_open_fn, bruk::socket_close_fn) { return -3; }
void host_forbidden(int) {}
void host_unforbidden(int) {}
void host_forbidden2(int) {}
void host_drop_dead() {}
int host_rand() { return 7; }
void host_debug_dump() {}
void host_final_crash() {}
long long host_executor(long long, int, void (*)(void*, void (*)(void*), void (*)(void*), void*), void*,
                        void (*)(void*), void (*)(void*), void*)
{
    return 2;
}
void host_schedule2(long long*, long long, int, bool, void (*)(void*), void (*)(void*), void*) {}
void host_executor2(long long*, long long, int, void (*)(void*, void (*)(void*), void (*)(void*), void*), void*,
                    void (*)(void*), void (*)(void*), void*)
{
}

// The built-in buffer implementation under a host's own entry 0.
void* g_host_buffers[netbuf::table_size];

// Fills every hook whatever the version, so that a hook which stays null proves the version was
// respected. Counting from 0 for the version, as the checks below do, word 3 is the line function,
// word 4 the buffer table, and words 6 and 16 are null.
bruk_api_t full_host_table(int version)
{
    // The table must be static, because the host table carries only a pointer to it and the
    // runtime goes on using it. Entry 0 is then replaced by a counter, which shows whether the
    // start-up calls it.
    std::memcpy(g_host_buffers, netbuf_impl(), sizeof g_host_buffers);
    g_host_buffers[0] = reinterpret_cast<void*>(&host_buffer_init);
    return {version,         host_lock,        host_unlock,     host_line,        g_host_buffers,
            host_relative_time, nullptr,       host_schedule,   host_cancel,      host_socket,
            host_forbidden,  host_unforbidden, host_drop_dead,  host_rand,        &g_host_cell,
            host_debug_dump, nullptr,          host_socket2,    host_forbidden2,  host_socket3,
            host_final_crash, host_executor,   host_schedule2,  host_executor2};
}

bool buffers_work()
{
    netbuf buffer;
    buffer.append("abc", 3);
    return buffer.to_string() == "abc";
}

// The order is read from the snapshot of host_lock: what it saw as ready came before the poller's
// step, and what it missed but exists at the end came later. The rest checks that the host's
// functions and tables are the ones in use.
TEST(RuntimeStartup, ModulesStartInTheirFixedOrder)
{
    IN_FRESH_PROCESS({
        const bruk_api_t host = full_host_table(0);
        const bruk::init started(&host);
        // The poller, started under the global lock, comes after threads,
        // the HTTP status table and the object registry, and before the
        // XML and markup tables.
        require(g_at_first_lock.taken, "the poller's start took the host's global lock");
        require(g_at_first_lock.threads, "threads were set up before the poller");
        require(g_at_first_lock.http_codes, "the HTTP status table was made before the poller");
        require(!g_at_first_lock.poller, "the poller did not exist before its own step");
        require(!g_at_first_lock.markup, "the markup whitelist came after the poller");
        require(module != nullptr, "the poller exists");
        require(bruk::valid_translate_tag("b"), "the markup whitelist exists");
        require(bruk::g_global_mutex == nullptr, "host lock functions replace the global mutex");
        require(bruk::thread_startup_error == &g_host_cell, "the host's start-up error cell is kept");
        require(buffers_work(), "buffers use the host's buffer table");
        require(g_buffer_inits == 0, "entry 0 of neither buffer table is called");
        const int lines = g_lines;
        bruk::errlog("startup test", true).log(0, "line");
        require(g_lines == lines + 1, "log lines go to the host's function");
    });
}

// The counterpart of the host table cases: the lock and the error cell need built-in replacements,
// while the optional hooks are left null.
TEST(RuntimeStartup, WithoutAHostTableEveryHookStaysNull)
{
    IN_FRESH_PROCESS({
        const bruk::init started(nullptr);
        require(bruk::g_global_mutex != nullptr && bruk::bruk_lock != nullptr, "the built-in global lock");
        require(bruk::thread_startup_error != nullptr, "the built-in start-up error cell");
        require(bruk::x_relative_time == nullptr && bruk::x_rand == nullptr && bruk::x_make_socket == nullptr &&
                    bruk::x_schedule_task == nullptr && bruk::x_schedule_task2 == nullptr &&
                    bruk::x_final_crash_function == nullptr && bruk::x_make_forbidden_socket == nullptr,
                "no hook is set");
        require(buffers_work(), "the built-in buffer table");
        require(module != nullptr && bruk::valid_translate_tag("b"), "every module started");
    });
}

TEST(RuntimeStartup, ASecondStartFailsAndChangesNothing)
{
    // The second start gets a complete version 8 table, so if it read anything before throwing,
    // x_rand or the lock function would show it.
    IN_FRESH_PROCESS({
        const bruk::init started(nullptr);
        const bruk_api_t host = full_host_table(8);
        require(failure_text([&] { bruk::init again(&host); }) == "bruk-rpt already initialized",
                "the second start throws");
        require(bruk::x_rand == nullptr && bruk::bruk_lock != &host_lock, "the second start read no hook");
    });
    // With version -1 even the lock functions at the front of the table are passed over, yet the
    // one start-up of the process is used up.
    IN_FRESH_PROCESS({
        const bruk_api_t host = full_host_table(-1);
        const bruk::init started(&host);
        require(bruk::x_rand == nullptr && bruk::bruk_lock != &host_lock, "a negative version reads no hook");
        require(failure_text([] { bruk::init again(nullptr); }) == "bruk-rpt already initialized",
                "a negative version still counts as the start-up");
    });
}

// Locking through the host and unlocking through the built-in mutex could not work together, so
// the pair is taken whole or refused. The refusal comes as an exception from the constructor, and
// the process cannot try again with a corrected table.
TEST(RuntimeStartup, OneLockFunctionWithoutTheOtherIsRefused)
{
    IN_FRESH_PROCESS({
        bruk_api_t host = full_host_table(0);
        host.unlock = nullptr;
        require(failure_text([&] { bruk::init started(&host); }) == "host table gives only one of the lock functions",
                "the half lock pair is refused");
        require(failure_text([] { bruk::init again(nullptr); }) == "bruk-rpt already initialized",
                "a failed start-up still counts");
    });
}

// Which hooks a host table of each version fills.
struct version_case {
    int version;
    bool debug_dump;     // 1 on
    bool sockets2;       // 4 on
    bool socket3;        // 5 on
    bool final_crash;    // 6 on
    bool executor;       // 7 on
    bool second_tasks;   // 8 on
};

// Each version that adds a hook is here. Version 3 expects the same as version 1, and 100 the same
// as 8: a host newer than the runtime is accepted, and the words known here are read.
const version_case versions[] = {
    {0, false, false, false, false, false, false}, {1, true, false, false, false, false, false},
    {3, true, false, false, false, false, false},  {4, true, true, false, false, false, false},
    {5, true, true, true, false, false, false},    {6, true, true, true, true, false, false},
    {7, true, true, true, true, true, false},      {8, true, true, true, true, true, true},
    {100, true, true, true, true, true, true},
};

TEST(RuntimeStartup, TheHostTableIsReadUpToItsVersion)
{
    for (const version_case& c : versions) {
        // Names the version in a failure message, since all the children are started from the same
        // line.
        SCOPED_TRACE(c.version);
        // Start-up works once per process, so each version needs its own child; the fork gives it
        // a copy of c.
        IN_FRESH_PROCESS({
            const bruk_api_t host = full_host_table(c.version);
            const bruk::init started(&host);
            require(bruk::bruk_lock == &host_lock && bruk::bruk_unlock == &host_unlock, "words 1 and 2");
            require(bruk::x_relative_time == &host_relative_time && bruk::relative_time() == 42, "word 5");
            require(bruk::x_schedule_task == &host_schedule && bruk::x_cancel_task == &host_cancel, "words 7, 8");
            require(bruk::x_make_socket == &host_socket && bruk::x_make_forbidden_socket == &host_forbidden &&
                        bruk::x_remove_forbidden_socket == &host_unforbidden,
                    "words 9 to 11");
            require(bruk::x_drop_dead == &host_drop_dead && bruk::x_rand == &host_rand, "words 12, 13");
            require(bruk::thread_startup_error == &g_host_cell, "word 14");
            require((bruk::x_enable_debug_dump == &host_debug_dump) == c.debug_dump, "word 15");
            require((bruk::x_make_socket2 == &host_socket2) == c.sockets2 &&
                        (bruk::x_make_forbidden_socket2 == &host_forbidden2) == c.sockets2,
                    "words 17, 18");
            require((bruk::x_make_socket3 == &host_socket3) == c.socket3, "word 19");
            require((bruk::x_final_crash_function == &host_final_crash) == c.final_crash, "word 20");
            require((bruk::x_schedule_task_executor == &host_executor) == c.executor, "word 21");
            require((bruk::x_schedule_task2 == &host_schedule2) == c.second_tasks &&
                        (bruk::x_schedule_task_executor2 == &host_executor2) == c.second_tasks,
                    "words 22, 23");
        });
    }
}

// The threads of this process, from the system's list.
int process_threads()
{
    // Linux lists one directory per thread there, named by its number; the test on the first
    // character leaves out "." and "..". The result is 0 if the list cannot be opened.
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

int g_threads_before_startup = 0;

// Registered before start-up, so it runs after the runtime's exit handler
// and after the TLS library's clean-up.
void require_runtime_threads_gone()
{
    const int threads = process_threads();
    if (threads != g_threads_before_startup) {
        std::fprintf(stderr, "failed: %d threads at exit, %d before start-up\n", threads, g_threads_before_startup);
        // This runs inside exit already, and calling std::exit again from a handler is undefined,
        // so _Exit sets the failing status.
        std::_Exit(1);
    }
}

// The semaphore is only borrowed and has to outlive the job; the test makes sure of that by
// waiting for it.
struct post_job {
    bruk::semaphore* done;
    void run() { done->post(); }
};

struct idle_job {
    void run() {}
};

// A process that exits normally first ends every thread of the runtime: an
// idle pool worker, the scheduler thread waiting an hour for its task and
// the poller's first thread.
TEST(RuntimeStartup, TheRuntimesThreadsEndBeforeTheProcessExits)
{
    // IN_FRESH_PROCESS would not do here: it ends with _Exit, which skips the exit handlers under
    // test. std::exit runs them but does not destroy the block's local objects, so ending the
    // threads cannot depend on the destructor of started. The pool worker, the scheduler thread
    // and the poller's thread make the three extra threads: with one before start-up, four must
    // run before the exit and one after the runtime's handler.
    EXPECT_EXIT(
        {
            // A sanitizer may start a thread of its own with the process's
            // first thread: that one is made before the count.
            std::thread([] {}).join();
            g_threads_before_startup = process_threads();
            std::atexit(&require_runtime_threads_gone);
            const bruk::init started(nullptr);
            bruk::semaphore ran(1, 0);
            const bruk::executor pool = bruk::scheduler_pool();
            pool.execute(pool.ctx, &bruk::runnable_f<post_job>::run, &bruk::runnable_f<post_job>::del,
                         new post_job{&ran});
            require(ran.wait_ms(20000), "the pool ran its job");
            long long id = 0;
            bruk::schedule_task(&id, 3600000, bruk::every_after, false, bruk::runnable_f<idle_job>::make(new idle_job));
            module->wake_up();
            require(bruk::scheduler_running() && process_threads() == g_threads_before_startup + 3,
                    "three threads of the runtime run");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
