// rptModule: the process-wide socket poller of the transports.
//
// A transport registers a connected, non-blocking socket with a sink; from then
// on a poll ("selector") thread calls the sink's event(fd) whenever the socket
// is ready for the registered interest, or hung up, or in error, always with
// the global lock held. Each selector serves at most 300 sockets plus its
// wake-up pipe and waits at most 10 s per poll; ready sockets are served in
// random order. A new selector starts when all are full; one whose sockets are
// all gone ends, except the first (primary), which also runs the tasks queued
// on the poller as an executor. Every 900th removal packs the sockets onto as
// few selectors as possible.
//
// Ownership: registration holds a strong handle to the sink until the
// descriptor is removed. The socket itself stays the caller's. `module` is the
// one poller of the process, made by init_rptModule and never destroyed; it is
// closed when the process exits (bruk::init). close() tells every selector
// thread to end, and each drops its sinks as it ends; a poller destroyed
// otherwise is closed and waits (bounded) for its threads. Once closed, add
// throws, remove and change do nothing, and wake_up starts nothing: tasks
// queued on the poller then stay unrun.
//
// Threads: add, remove, change, wake_up and close take the global lock
// themselves (it is recursive, so sinks may call them from event). Throws
// ":Error in 'add'" for a descriptor already registered or a closed poller,
// ":Error in 'remove'" and ":Error in 'change'" for one that is not
// registered, ":Error in 'native_select'" when a selector's pipe cannot be
// made.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_piggyback_executor.h"
#include "net/bruk_socket.h"
#include "net/bruk_transport.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class rptModule : public bruk::piggyback_executor {
public:
    // A fixed underlying type, so that any number a caller hands in is a
    // value the call can check and refuse (without one, a number outside
    // the enumerators' range would be undefined before the check).
    enum event_type : int { event_read = 0, event_write = 2, event_read_write = 3, event_none = 4 };

    class selector;

    // How one selector is loaded, for inspection.
    struct selector_load {
        bool primary;
        int sockets;
    };

    rptModule() = default;
    ~rptModule() override;

    // Makes the primary selector when there is none, and wakes it.
    void wake_up() override;

    void add(bruk::socket* s, const bruk::object<rptModuleSink>& sink, event_type kind);
    void remove(int fd);
    void change(int fd, event_type kind);
    void close();

    // Every selector that may take sockets, in address order.
    std::vector<selector_load> loads() const;
    // The poll interest of a registered descriptor: 4 read, 2 write, 6 both;
    // 0 when it has none or is not registered.
    int interest(int fd) const;

private:
    friend class selector;

    selector* start_selector(int fd, const bruk::object<rptModuleSink>& sink, int flags, bool with_socket);
    void pack();
    void selector_ended();

    selector* primary = nullptr;
    std::set<selector*> selectors;
    std::map<int, selector*> selector_of;
    int removals = 0;

    // Set when the poller is closed: every selector then ends.
    bool closing = false;
    std::mutex threads_mutex;
    std::condition_variable threads_ended;
    int threads = 0;
};

// The one poller of the process.
extern rptModule* module;
extern int poll_watchdog_seconds;

// Stores the watchdog time-out and makes `module`; later calls do nothing.
void init_rptModule(int watchdog);

namespace bruk {

// Writes data (may be null) and whatever is queued through the socket (and its
// TLS filter), then asks the poller for read interest when the queue is empty
// (true) or for read and write interest otherwise (false), so the next
// writable state reaches the sink's event; without `reading`, for write
// interest alone or none. Exceptions pass through.
bool async_send(const object<socket>& s, const netbuf* data, rptModule* poller, bool reading = true);

// The poller interest of a socket that is (or is not) read and whose queue
// is (or is not) empty.
rptModule::event_type socket_interest(bool reading, bool queue_empty);

// True when the descriptor is hung up or in error now: readiness a socket
// without read interest still gets, which only reading or closing clears.
bool hung_up(int fd);

}  // namespace bruk
