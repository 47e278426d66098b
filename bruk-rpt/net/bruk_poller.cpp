/*
 * Spreads registered sockets over poll threads and keeps selector_of, the map from descriptor to
 * serving selector, in step with each selector's own table. Calls that change a registration find
 * the selector there and update it through its _lck operations, under the global lock that the
 * threads also take to build tables and call sinks. A separate mutex guards only the thread count,
 * which lets the destructor wait for threads to end. async_send() turns the outcome of a send into
 * the poll interest for the next turn.
 */
#include "net/bruk_poller.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "net/bruk_poller_selector.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <poll.h>

rptModule* module = nullptr;
int poll_watchdog_seconds = 0;

void init_rptModule(int watchdog)
{
    bruk::global_lock guard;
    if (module)
        return;
    poll_watchdog_seconds = watchdog;
    module = new rptModule;
}

namespace {

constexpr int removals_per_packing = 900;
constexpr auto thread_end_limit = std::chrono::seconds(30);

// Read and write together give 4 | 2 = 6, the bit form a selector tests when it builds its poll
// table.
int flags_of(rptModule::event_type kind)
{
    switch (kind) {
    case rptModule::event_write:
        return rptModule::selector::write_flag;
    case rptModule::event_read_write:
        return rptModule::selector::read_flag | rptModule::selector::write_flag;
    case rptModule::event_none:
        return 0;
    default:
        return rptModule::selector::read_flag;
    }
}

}  // namespace

rptModule::~rptModule()
{
    close();
    std::unique_lock<std::mutex> lock(threads_mutex);
    // The caller must not hold the global lock while threads remain: they need it to end, so the
    // wait would run to its limit.
    if (!threads_ended.wait_for(lock, thread_end_limit, [this] { return threads == 0; }))
        bruk::fmt_dbg("socket poller", true).fmt_verbose("%1% selector threads did not end", threads);
}

rptModule::selector* rptModule::start_selector(int fd, const bruk::object<rptModuleSink>& sink, int flags,
                                               bool with_socket)
{
    {
        // Counted before the thread exists, so selector_ended() cannot come first; the catch below
        // takes the count back when construction throws.
        std::lock_guard<std::mutex> lock(threads_mutex);
        ++threads;
    }
    try {
        return with_socket ? new selector(*this, fd, sink, flags) : new selector(*this);
    } catch (...) {
        selector_ended();
        throw;
    }
}

void rptModule::selector_ended()
{
    std::lock_guard<std::mutex> lock(threads_mutex);
    --threads;
    // Notifying under the mutex keeps the destructor from seeing zero and destroying the condition
    // variable before this call is made.
    threads_ended.notify_all();
}

void rptModule::close()
{
    bruk::global_lock guard;
    // Set before the wake-ups so that a woken thread finds it in prepare_turn_lck() and ends.
    closing = true;
    // A selector deletes itself once its thread ends, so nothing may point
    // at it from here on.
    for (selector* s : selectors)
        s->wake_lck();
    selectors.clear();
    selector_of.clear();
    primary = nullptr;
}

void rptModule::wake_up()
{
    bruk::global_lock guard;
    if (closing)
        return;
    if (!primary) {
        primary = start_selector(-1, {}, 0, false);
        selectors.insert(primary);
    }
    primary->wake_lck();
}

void rptModule::add(bruk::socket* s, const bruk::object<rptModuleSink>& sink, event_type kind)
{
    bruk::global_lock guard;
    const int fd = s->fd;
    const int flags = flags_of(kind);
    if (closing || selector_of.count(fd) != 0)
        throw bruk::exception::function("add");

    if (!primary) {
        primary = start_selector(-1, {}, 0, false);
        selectors.insert(primary);
        // Waiting with the global lock held does not deadlock, because run() posts the start
        // signal before it takes that lock.
        primary->wait_started();
        primary->add_lck(fd, sink, flags);
        selector_of[fd] = primary;
        return;
    }

    // Ties go to the first in address order: with loads 300, 120 and 120 the second is chosen. A
    // new selector starts only when the smallest load is 300.
    selector* least = nullptr;
    for (selector* candidate : selectors) {
        if (!least || candidate->count_lck() < least->count_lck())
            least = candidate;
    }
    if (least && least->count_lck() < native_select::max_sockets) {
        least->add_lck(fd, sink, flags);
        selector_of[fd] = least;
        return;
    }
    // The socket goes in through the constructor because a non-primary selector without one ends
    // at its first turn.
    selector* fresh = start_selector(fd, sink, flags, true);
    selectors.insert(fresh);
    selector_of[fd] = fresh;
    fresh->wait_started();
}

void rptModule::remove(int fd)
{
    bruk::global_lock guard;
    if (closing)
        return;
    const auto found = selector_of.find(fd);
    if (found == selector_of.end())
        throw bruk::exception::function("remove");
    selector* s = found->second;
    s->remove_lck(fd);
    selector_of.erase(found);
    // The emptied selector deletes itself once its thread gets the global lock, so its pointer
    // must leave the set before this call releases it.
    if (s != primary && s->count_lck() == 0)
        selectors.erase(s);

    if (++removals >= removals_per_packing) {
        removals = 0;
        pack();
    }
}

void rptModule::pack()
{
    std::vector<selector*> order(selectors.begin(), selectors.end());
    // The primary comes first because it stays even when empty; the least loaded come last and are
    // drained first.
    std::sort(order.begin(), order.end(), [this](selector* a, selector* b) {
        if ((a == primary) != (b == primary))
            return a == primary;
        if (a->count_lck() != b->count_lck())
            return a->count_lck() > b->count_lck();
        return std::less<selector*>()(a, b);
    });
    std::deque<selector*> queue(order.begin(), order.end());
    int moved = 0;
    int emptied = 0;
    // With the primary at 100 and others at 250 and 80, the 80 move first and empty their
    // selector, then 120 of the 250 fill the primary to 300. It leaves the queue, one selector
    // with 130 remains and the loop ends: 200 moved, 1 emptied.
    while (queue.size() > 1) {
        selector* front = queue.front();
        if (front->count_lck() >= native_select::max_sockets) {
            queue.pop_front();
            continue;
        }
        selector* back = queue.back();
        int fd = -1;
        bruk::object<rptModuleSink> sink;
        int flags = 0;
        back->remove_first_lck(fd, sink, flags);
        front->add_lck(fd, sink, flags);
        selector_of[fd] = front;
        ++moved;
        if (back->count_lck() == 0) {
            if (back != primary) {
                ++emptied;
                selectors.erase(back);
            }
            queue.pop_back();
        }
    }
    if (moved != 0 || emptied != 0)
        bruk::fmt_dbg("socket poller", true)
            .fmt_verbose("*** status: compacted %1% sockets, removed %2% selectors", moved, emptied);
}

void rptModule::change(int fd, event_type kind)
{
    bruk::global_lock guard;
    if (closing)
        return;
    const auto found = selector_of.find(fd);
    if (found == selector_of.end())
        throw bruk::exception::function("change");
    found->second->change_lck(fd, flags_of(kind));
}

std::vector<rptModule::selector_load> rptModule::loads() const
{
    bruk::global_lock guard;
    std::vector<selector_load> result;
    for (selector* s : selectors)
        result.push_back(selector_load{s == primary, s->count_lck()});
    return result;
}

int rptModule::interest(int fd) const
{
    bruk::global_lock guard;
    const auto found = selector_of.find(fd);
    return found == selector_of.end() ? 0 : found->second->flags_lck(fd);
}

namespace bruk {

bool async_send(const object<socket>& s, const netbuf* data, rptModule* poller, bool reading)
{
    const bool all = s->send(data, static_cast<uint32_t>(network_chunk), false);
    // The interest depends on what send() left queued, so it is set afterwards; if send() throws,
    // the old interest stays.
    poller->change(s->fd, socket_interest(reading, all));
    return all;
}

rptModule::event_type socket_interest(bool reading, bool queue_empty)
{
    // Write interest is dropped once the queue is empty, since a socket with buffer space would
    // otherwise make every poll return at once.
    if (reading)
        return queue_empty ? rptModule::event_read : rptModule::event_read_write;
    return queue_empty ? rptModule::event_none : rptModule::event_write;
}

bool hung_up(int fd)
{
    // No events are requested because poll reports error and hang-up regardless; the zero time-out
    // keeps the call from blocking.
    pollfd entry{fd, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

}  // namespace bruk
