// Runtime start-up: bruk::init starts the runtime library once per process.
//
// Constructing a bruk::init reads the optional host table of replacement
// functions, then starts every module in its fixed order: clocks, the
// C library's random generators, the buffer table, the global and task locks,
// the random generator, the socket factory, the kernel random source, the
// relative clock, the log lock, files (SIGXFSZ ignored), threads, configuration storage, the
// object registry, the TLS layer, the HTTP status table, sockets, the poller,
// the connection layer, the process monitor, and last the XML entity table
// and the translation markup whitelist. Everything it creates lives until the
// process ends; the object holds nothing and may be dropped or leaked.
//
// A process that ends by exit() (or by returning from main) first ends the
// runtime's threads: start-up registers an exit handler that refuses new
// threads, ends the scheduler thread and the scheduler pool's workers
// (bruk::close_scheduler) and the poll threads (rptModule::close), and waits
// up to 30 s for every thread the runtime started, joining each. It runs
// before the TLS library's own clean-up (registered earlier, by init_ssl), so
// no thread keeps the library's per-thread state past it. A process that ends
// by _exit skips it.
//
// Not thread-safe: it runs on the main thread before any other thread of the
// library exists. A second construction throws bruk::exception "bruk-rpt
// already initialized" before touching anything; that holds after a failed
// start-up too. A module whose start fails throws out of the constructor and
// the modules after it are not started.
//
// Host table: a version followed by hooks, each read only from the version
// that introduced it (see the fields). A negative version reads nothing. A
// null hook means the library's own implementation. The x_ hooks below are
// stored for a host; nothing in this system reads them.
#pragma once

#include "base/bruk_errlog.h"
#include "base/bruk_rand.h"
#include "base/bruk_scheduler.h"
#include "base/bruk_time.h"
#include "net/bruk_socket_make.h"

namespace bruk {

extern void (*x_make_forbidden_socket)(int fd);
extern void (*x_remove_forbidden_socket)(int fd);
extern void (*x_make_forbidden_socket2)(int fd);
extern void (*x_final_crash_function)();

}  // namespace bruk

struct bruk_api_t {
    int version;
    // Read from version 0 on. A host gives both lock functions or neither, and
    // a buffer table (25 entries) that replaces the built-in one.
    void (*lock)();
    void (*unlock)();
    bruk::errlog::line_fn log_line;
    void** buffer_table;
    decltype(bruk::x_relative_time) relative_time;
    void* unused6;
    decltype(bruk::x_schedule_task) schedule_task;
    decltype(bruk::x_cancel_task) cancel_task;
    decltype(bruk::x_make_socket) make_socket;
    decltype(bruk::x_make_forbidden_socket) make_forbidden_socket;
    decltype(bruk::x_remove_forbidden_socket) remove_forbidden_socket;
    decltype(bruk::x_drop_dead) drop_dead;
    decltype(bruk::x_rand) rand;
    // The cell counting failed thread starts; stays the host's.
    int* thread_startup_error;
    // Version 1 on.
    decltype(bruk::x_enable_debug_dump) enable_debug_dump;
    void* unused16;
    // Version 4 on.
    decltype(bruk::x_make_socket2) make_socket2;
    decltype(bruk::x_make_forbidden_socket2) make_forbidden_socket2;
    // Version 5 on.
    decltype(bruk::x_make_socket3) make_socket3;
    // Version 6 on.
    decltype(bruk::x_final_crash_function) final_crash_function;
    // Version 7 on.
    decltype(bruk::x_schedule_task_executor) schedule_task_executor;
    // Version 8 on.
    decltype(bruk::x_schedule_task2) schedule_task2;
    decltype(bruk::x_schedule_task_executor2) schedule_task_executor2;
};

namespace bruk {

class init {
public:
    // host may be null: every hook stays null and the built-in buffer table
    // is installed.
    explicit init(const bruk_api_t* host);

    // Start-up has begun in this process.
    static bool m_started;
};

}  // namespace bruk
