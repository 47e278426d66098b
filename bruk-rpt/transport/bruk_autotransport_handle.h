// The state behind an `autotransport` handle (bruk_autotransport_c.h): the
// event sink that turns multiplexer events into the application's callbacks,
// the provider that asks the application for web-proxy credentials, and the
// handle's own record. Used only by the function interface's sources.
//
// Ownership: the handle holds its record through a bruk::object; the record
// holds the selector, the connected multiplexer, its sink and the provider.
//
// Threads: the record's fields are used under the global lock, except that
// the connecting thread drives the selector without it. The sink's calls take
// the global lock. The provider guards its callback with a mutex of its own
// and calls the application without any lock held; it keeps the calls under
// way, so that the end of a handle can wait until none uses the
// application's pointer.
//
// Throws: the provider "httpt_password_event" when the application has no
// callback or refuses; nothing else here throws, and whatever a callback
// throws is swallowed.
#pragma once

#include "base/bruk_object.h"
#include "http/bruk_http_auth.h"
#include "transport/bruk_autotransport.h"
#include "transport/bruk_autotransport_c.h"
#include "transport/bruk_rptmux.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class autotransport_sink : public bruk::rptMuxSink {
public:
    struct callbacks {
        void* user = nullptr;
        autotransport_data_fn data = nullptr;
        autotransport_broken_fn broken = nullptr;
        autotransport_queue_empty_fn queue_empty = nullptr;
        autotransport_channel_closed_fn channel_closed = nullptr;
        autotransport_channel_error_fn channel_error = nullptr;
        autotransport_pong_fn pong = nullptr;
        autotransport_incoming_fn incoming = nullptr;
    };

    void queue_empty() override;
    // Tells the application once: the callback is taken before destroy, then
    // called.
    void broken() override;
    void received(long long channel, netbuf& data) override;
    void channel_error(long long channel, std::string text) override;
    void channel_closed(long long channel) override;
    void pong(const netbuf& data) override;
    void incoming(int64_t bytes) override;

    // Hands the events to the application from now on; false (and nothing
    // installed) when the connection broke before, since that break would
    // never reach it.
    bool install(const callbacks& given);
    // No further callback is made.
    void destroy();

private:
    // The installed callback, if any, with the user pointer first, under the
    // global lock; what it throws stays here.
    template <typename Fn, typename... Args>
    void call(Fn callbacks::*which, Args... args);

    callbacks installed;
    bool broke = false;
};

class autotransport_http_password : public bruk::httpt_password {
public:
    autotransport_http_password(autotransport_password_fn fn, void* data) : callback(fn), user(data) {}

    void httpt_password_event(bool retry, const std::string& realm, std::string& user_name,
                              std::string& password) override;
    // Later requests are refused.
    void clear();
    // Returns once no call of the callback is under way on another thread (a
    // call on this thread is the caller itself). Call without the global
    // lock held: a running callback may take it.
    void wait_idle();

private:
    std::mutex mutex;
    std::condition_variable idle;
    autotransport_password_fn callback;
    void* user;
    // The threads inside the callback now.
    std::vector<std::thread::id> calling;
};

struct autotransport_ {
    std::map<std::string, std::string> settings;
    std::string last_success;
    bruk::object<bruk::AutoTransport> transport_selector;
    bruk::object<bruk::rptMux> mux;
    bruk::object<autotransport_sink> sink;
    bruk::object<autotransport_http_password> password_provider;
    // Given to the sink of each connection made.
    autotransport_incoming_fn incoming = nullptr;
    std::string connection_definition;
};

struct autotransport {
    bruk::object<autotransport_> state;
};

// Disconnects and drops the multiplexer and the sink; with drop_selector the
// next connect starts a new selector. Call with the global lock held.
void autotransport_disconnect_internal(autotransport_& at, bool drop_selector);
