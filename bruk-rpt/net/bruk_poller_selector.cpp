/*
 * Runs one poll thread whose turns build a table from the sockets map under the global lock, poll
 * without it, then take it again to run queued tasks (primary only) and call the sinks of ready
 * sockets. Other threads edit the map through the _lck operations and write to the pipe, so a
 * sleeping poll returns and the next turn sees the change. Because the map can change during a
 * poll, dispatch looks each descriptor up again and compares turn numbers instead of relying on
 * the table.
 */
#include "net/bruk_poller_selector.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_watchdog.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int poll_limit_ms = 10000;
// Only the arrival of the byte counts; native_select::run() discards its value.
constexpr char wake_byte = 0x58;
constexpr int start_wait_ms = 10000;

}  // namespace

native_select::native_select()
{
    int ends[2];
    // Non-blocking ends matter on both sides: run() reads even when only a socket was ready, and
    // wake() may meet a full pipe while its caller holds the global lock.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        throw bruk::exception::function("native_select");
    wake_read = ends[0];
    wake_write = ends[1];
}

native_select::~native_select()
{
    ::close(wake_read);
    ::close(wake_write);
}

bool native_select::run()
{
    // A time-out and a failed poll, such as one interrupted by a signal, both give false, so the
    // caller dispatches nothing and starts another turn.
    if (::poll(fds, static_cast<nfds_t>(nfds), poll_limit_ms) <= 0)
        return false;
    char drained;
    (void)!::read(wake_read, &drained, 1);
    return true;
}

void native_select::wake()
{
    // A full pipe already guarantees a wake-up, so the result does not matter.
    (void)!::write(wake_write, &wake_byte, 1);
}

rptModule::selector::selector(rptModule& module_owner) : bruk::thread(true, "", 0), owner(module_owner), primary(true)
{
    detach();
}

rptModule::selector::selector(rptModule& module_owner, int fd, const bruk::object<rptModuleSink>& sink, int flags)
    : bruk::thread(true, "", 0), owner(module_owner), primary(false)
{
    // Stored before detach() so that the thread's first turn finds a socket.
    sockets[fd] = sock_data{sink, flags, turn};
    detach();
}

void rptModule::selector::wait_started()
{
    if (!start_signal.wait_ms(start_wait_ms))
        bruk::fmt_dbg("socket poller", true).fmt_verbose("selector thread slow to start");
}

void rptModule::selector::add_lck(int fd, const bruk::object<rptModuleSink>& sink, int flags)
{
    sockets[fd] = sock_data{sink, flags, turn};
    wake.wake();
}

void rptModule::selector::remove_lck(int fd)
{
    sockets.erase(fd);
    wake.wake();
}

void rptModule::selector::remove_first_lck(int& fd, bruk::object<rptModuleSink>& sink, int& flags)
{
    // The selector must hold a socket; the lowest descriptor is taken, and its data is copied out
    // before the entry is erased.
    const auto first = sockets.begin();
    fd = first->first;
    sink = first->second.sink;
    flags = first->second.flags;
    remove_lck(fd);
}

void rptModule::selector::change_lck(int fd, int flags)
{
    // The descriptor must be present, or this would create an entry without a sink;
    // rptModule::change() checks that first.
    sockets[fd].flags = flags;
    // The own thread rebuilds its table before it polls again.
    if (!pthread_equal(thread_id.load(), pthread_self()))
        wake.wake();
}

int rptModule::selector::flags_lck(int fd) const
{
    const auto found = sockets.find(fd);
    return found == sockets.end() ? 0 : found->second.flags;
}

bool rptModule::selector::prepare_turn_lck()
{
    if (owner.closing || (!primary && sockets.empty()))
        return false;
    ++turn;
    wake.fds[0] = pollfd{wake.wake_read, POLLIN, 0};
    int n = 1;
    // A socket with no interest stays in the table, as poll still reports its errors and hang-ups.
    // The limit of 300 sockets kept by add() and pack() makes the table's 301 entries enough.
    for (const auto& [fd, data] : sockets) {
        short events = 0;
        if (data.flags & read_flag)
            events |= POLLIN;
        if (data.flags & write_flag)
            events |= POLLOUT;
        wake.fds[n++] = pollfd{fd, events, 0};
    }
    wake.nfds = n;
    return true;
}

void rptModule::selector::dispatch_lck()
{
    std::vector<int> ready;
    for (int i = 0; i < wake.nfds; ++i) {
        if (wake.fds[i].revents & (POLLIN | POLLOUT | POLLERR | POLLHUP | POLLNVAL))
            ready.push_back(wake.fds[i].fd);
    }
    std::sort(ready.begin(), ready.end());
    ready.erase(std::unique(ready.begin(), ready.end()), ready.end());
    // A random order keeps one busy socket from starving the others. The C
    // library's generator is used because it stays valid while the process
    // exits, and the selectors run until the process's exit closes them.
    for (size_t i = ready.size(); i > 1; --i)
        std::swap(ready[i - 1], ready[static_cast<size_t>(std::rand()) % i]);

    for (int fd : ready) {
        const auto found = sockets.find(fd);
        // The pipe's descriptor and sockets removed by an earlier sink drop out here. If 12 is
        // removed and registered again while table 7 is polled, it carries turn 7 and is skipped;
        // turn 8 polls it afresh.
        if (found == sockets.end() || found->second.turn_added == turn)
            continue;
        // This handle keeps the sink alive when its event() removes its own registration.
        bruk::object<rptModuleSink> sink = found->second.sink;
        try {
            sink->event(fd);
        } catch (...) {
        }
    }
}

void rptModule::selector::run()
{
    // Stored before the post, so whoever returns from a successful wait_started() can rely on it
    // in change_lck().
    thread_id.store(pthread_self());
    start_signal.post();
    {
        bruk::timeout_section section("rptModule::run");
        loop();
    }
    // Sinks still held (only when the poller closes) are released here, and
    // without the global lock, before the poller learns that this thread ended.
    std::map<int, sock_data> left;
    {
        bruk::global_lock guard;
        left.swap(sockets);
    }
    left.clear();
    // Must stay last, since the poller may be destroyed as soon as the count reaches zero.
    owner.selector_ended();
}

void rptModule::selector::loop()
{
    for (;;) {
        if (poll_watchdog_seconds != 0)
            bruk::prevent_timeout(poll_watchdog_seconds);
        {
            bruk::global_lock guard;
            if (!prepare_turn_lck())
                break;
        }
        const bool ready = wake.run();
        bruk::global_lock guard;
        // Tasks run after a time-out too, and before dispatch, which then skips any socket they
        // removed.
        if (primary)
            owner.execute_tasks();
        if (ready)
            dispatch_lck();
    }
}
