#include "bruk_init.h"

#include "base/bruk_entropy.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_storage.h"
#include "base/bruk_thread.h"
#include "base/bruk_watchdog.h"
#include "base/bruk_xfile.h"
#include "http/xstd-http.h"
#include "net/bruk_poller.h"
#include "net/bruk_socket.h"
#include "net/bruk_xyssl.h"
#include "tr/bruk_tr_markup.h"
#include "tr/bruk_xml_sax.h"
#include "transport/bruk_init_conn.h"

#include <cstdlib>

namespace bruk {

void (*x_make_forbidden_socket)(int) = nullptr;
void (*x_remove_forbidden_socket)(int) = nullptr;
void (*x_make_forbidden_socket2)(int) = nullptr;
void (*x_final_crash_function)() = nullptr;

bool init::m_started = false;

namespace {

constexpr long long thread_end_limit_ms = 30000;

void end_threads()
{
    try {
        refuse_thread_starts();
        close_scheduler();
        if (::module)
            ::module->close();
        join_all_threads(thread_end_limit_ms);
    } catch (...) {
        // The process is ending: a failing lock leaves the threads as they are.
    }
}

void read_host_table(const bruk_api_t& host)
{
    if (host.version < 0)
        return;
    // One lock hook without the other would leave the global lock half
    // replaced and the first transport operation calling a null function.
    if ((host.lock == nullptr) != (host.unlock == nullptr))
        throw exception("host table gives only one of the lock functions");
    bruk_lock = host.lock;
    bruk_unlock = host.unlock;
    errlog::set_logline_callback_all(host.log_line);
    netbuf::install(host.buffer_table);
    x_relative_time = host.relative_time;
    x_schedule_task = host.schedule_task;
    x_cancel_task = host.cancel_task;
    x_make_socket = host.make_socket;
    x_make_forbidden_socket = host.make_forbidden_socket;
    x_remove_forbidden_socket = host.remove_forbidden_socket;
    x_drop_dead = host.drop_dead;
    x_rand = host.rand;
    thread_startup_error = host.thread_startup_error;
    if (host.version >= 1)
        x_enable_debug_dump = host.enable_debug_dump;
    if (host.version >= 4) {
        x_make_socket2 = host.make_socket2;
        x_make_forbidden_socket2 = host.make_forbidden_socket2;
    }
    if (host.version >= 5)
        x_make_socket3 = host.make_socket3;
    if (host.version >= 6)
        x_final_crash_function = host.final_crash_function;
    if (host.version >= 7)
        x_schedule_task_executor = host.schedule_task_executor;
    if (host.version >= 8) {
        x_schedule_task2 = host.schedule_task2;
        x_schedule_task_executor2 = host.schedule_task_executor2;
    }
}

// The order is fixed: each module relies on those before it (the buffer
// table before any buffer, the locks before the modules that take them, the
// log lock before a line can be written without a host's log function).
void start_modules()
{
    init_unixtime();
    foreign_thread(true);
    init_netbuf();
    init_bruklock();
    task_lock();
    init_rand();
    init_make_socket();
    xstd::init_crypto();
    init_timer();
    init_errlog();
    xfile::init();
    init_thread();
    xstd::init_storage();
    init_object();
    init_ssl();
    xstd::http_init_error_codes();
    init_util_sock();
    ::init_socket();
    ::init_rptModule(0);
    init_conn();
    init_sysmon();
    init_xml_sax();
    init_translate();
}

}  // namespace

init::init(const bruk_api_t* host)
{
    if (m_started)
        throw exception("bruk-rpt already initialized");
    m_started = true;
    if (host)
        read_host_table(*host);
    start_modules();
    if (std::atexit(&end_threads) != 0)
        throw exception::function("atexit");
}

}  // namespace bruk
