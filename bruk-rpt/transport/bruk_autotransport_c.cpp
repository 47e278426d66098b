// The function interface's calls other than connect: settings, channels,
// sending, the connection definition and the end of a handle.
#include "transport/bruk_autotransport_handle.h"

#include "base/bruk_cgi.h"
#include "base/bruk_lock.h"

#include <string>

using bruk::global_lock;

namespace {

// Runs the work on the handle's record under the global lock; whatever it
// throws becomes the failure result.
template <typename Result, typename Work>
Result guarded(autotransport* handle, Result failure, Work work)
{
    try {
        if (!handle)
            return failure;
        global_lock guard;
        // This local handle keeps the record alive if the work lets go of it and, being declared
        // after the guard, is released while the lock is still held.
        const bruk::object<autotransport_> at = handle->state;
        return work(*at.get());
    } catch (...) {
        return failure;
    }
}

void set_flag(autotransport* handle, const char* key, int on)
{
    // Off erases the key instead of storing "0", since "http" and "https" count by mere presence.
    // A selector already made works on its own copy and does not see the change.
    guarded(handle, 0, [&](autotransport_& at) {
        if (on)
            at.settings[key] = "1";
        else
            at.settings.erase(key);
        return 0;
    });
}

// A tunnel may still hold the provider: it refuses from now on.
void drop_password_provider(autotransport_& at)
{
    if (!at.password_provider.empty())
        at.password_provider->clear();
    at.password_provider.reset();
}

}  // namespace

void autotransport_disconnect_internal(autotransport_& at, bool drop_selector)
{
    // The record's members are emptied before anything is shut down, so a call coming back in from
    // the disconnect finds no connection, and a repeated call has nothing left to shut down. The
    // locals keep both objects alive until the end.
    const bruk::object<bruk::rptMux> mux = at.mux;
    const bruk::object<autotransport_sink> sink = at.sink;
    at.mux.reset();
    at.sink.reset();
    if (!mux.empty())
        mux->disconnect();
    if (!sink.empty())
        sink->destroy();
    // A selector that is kept remembers its position, so the next request goes on with the attempt
    // after the one last tried.
    if (drop_selector)
        at.transport_selector.reset();
}

extern "C" {

void autotransport_string_return(void* destination, const char* value)
{
    // A null value stores an empty string. The cast is unchecked, so destination must really point
    // to a std::string.
    if (destination)
        *static_cast<std::string*>(destination) = value ? value : "";
}

autotransport* autotransport_new()
{
    try {
        global_lock guard;
        return new autotransport{bruk::object<autotransport_>(new autotransport_)};
    } catch (...) {
        return nullptr;
    }
}

void autotransport_set_target(autotransport* handle, const char* target)
{
    guarded(handle, 0, [&](autotransport_& at) {
        const std::string text = target ? target : "";
        // The first non-empty target stays as "original": setting "a:1" and then "b:2" leaves
        // "original" at "a:1" and "connect" at "b:2".
        if (at.settings["original"].empty())
            at.settings["original"] = text;
        at.settings["connect"] = text;
        return 0;
    });
}

void autotransport_set_force_transport(autotransport* handle, const char* types)
{
    guarded(handle, 0, [&](autotransport_& at) {
        at.settings["force"] = types ? types : "";
        return 0;
    });
}

void autotransport_set_http(autotransport* handle, int on)
{
    set_flag(handle, "http", on);
}

void autotransport_set_https(autotransport* handle, int on)
{
    set_flag(handle, "https", on);
}

void autotransport_set_wininethtml(autotransport* handle, int on)
{
    set_flag(handle, "wininethtml", on);
}

void autotransport_set_httpt_port(autotransport* handle, int port)
{
    guarded(handle, 0, [&](autotransport_& at) {
        at.settings["httpt_port"] = std::to_string(port);
        return 0;
    });
}

void autotransport_set_http_password(autotransport* handle, autotransport_password_fn callback, void* user)
{
    guarded(handle, 0, [&](autotransport_& at) {
        // The old provider is switched off before a new one is made; a null callback leaves the
        // record without one.
        drop_password_provider(at);
        if (callback)
            at.password_provider = bruk::object<autotransport_http_password>(
                new autotransport_http_password(callback, user));
        return 0;
    });
}

void autotransport_set_incoming(autotransport* handle, autotransport_incoming_fn callback)
{
    guarded(handle, 0, [&](autotransport_& at) {
        at.incoming = callback;
        return 0;
    });
}

int64_t autotransport_open_channel_ssl(autotransport* handle, const char* name)
{
    // The failure value is typed because it fixes the result type: a plain -1 would make it int
    // and could cut off large channel numbers.
    return guarded(handle, int64_t{-1}, [&](autotransport_& at) {
        return static_cast<int64_t>(at.mux->open_channel(name ? name : "", true));
    });
}

int64_t autotransport_open_channel(autotransport* handle, const char* name)
{
    return guarded(handle, int64_t{-1}, [&](autotransport_& at) {
        return static_cast<int64_t>(at.mux->open_channel(name ? name : "", false));
    });
}

int autotransport_send(autotransport* handle, int64_t channel, void* buffer)
{
    // A result of 1 means the multiplexer took the buffer without throwing; it says nothing about
    // arrival.
    return guarded(handle, 0, [&](autotransport_& at) {
        if (!buffer)
            return 0;
        const bruk::object<bruk::rptMux> mux = at.mux;
        mux->send(channel, netbuf(buffer, true), false);
        return 1;
    });
}

void autotransport_pause_receive(autotransport* handle, int paused)
{
    guarded(handle, 0, [&](autotransport_& at) {
        if (!at.mux.empty()) {
            // A second reference, so that the multiplexer outlives this call even if the record
            // drops its own meanwhile.
            const bruk::object<bruk::rptMux> mux = at.mux;
            mux->pause_receive(paused != 0);
        }
        return 0;
    });
}

void autotransport_close_channel(autotransport* handle, int64_t channel)
{
    guarded(handle, 0, [&](autotransport_& at) {
        if (!at.mux.empty())
            at.mux->close_channel(channel);
        return 0;
    });
}

int autotransport_get_connection_def(autotransport* handle, const char** text, int* length)
{
    // The pointer handed out goes into the record's own string, so it holds only until that string
    // changes or the record goes; a caller that needs it longer must copy it.
    return guarded(handle, 0, [&](autotransport_& at) {
        if (at.mux.empty() || !text || !length)
            return 0;
        *text = at.connection_definition.c_str();
        *length = static_cast<int>(at.connection_definition.size());
        return 1;
    });
}

void autotransport_disconnect(autotransport* handle)
{
    guarded(handle, 0, [&](autotransport_& at) {
        autotransport_disconnect_internal(at, true);
        return 0;
    });
}

void autotransport_delete(autotransport* handle)
{
    // Declared outside the guarded work so that the wait below runs after that work has released
    // the global lock; waiting inside would block a password callback that needs the lock.
    bruk::object<autotransport_http_password> provider;
    guarded(handle, 0, [&](autotransport_& at) {
        autotransport_disconnect_internal(at, true);
        provider = at.password_provider;
        drop_password_provider(at);
        return 0;
    });
    // The application may free what its pointer names once this returns.
    if (!provider.empty())
        provider->wait_idle();
    try {
        global_lock guard;
        delete handle;
    } catch (...) {
        // The C interface: nothing thrown may cross it.
    }
}
}

namespace bruk {

connection_def* create_connection_def_from_autotransport(autotransport* handle)
{
    // Held from the lookup to the copy, so that no other thread changes the text in between. The
    // lookup takes the lock again on this thread, so the lock has to be re-enterable.
    global_lock guard;
    const char* text = nullptr;
    int length = 0;
    if (!autotransport_get_connection_def(handle, &text, &length))
        throw exception::function("create_connection_def_from_autotransport");
    const std::string query(text, static_cast<size_t>(length));
    return new connection_def(cgi_parse_param(query, '&', '='), xstd::per_user);
}

}  // namespace bruk
