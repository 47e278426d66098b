// autotransport_connect: one attempt of the handle's selector after another,
// each carrying a new multiplexer, until a handshake completes.
#include "transport/bruk_autotransport_handle.h"

#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "base/bruk_storage.h"

using bruk::global_lock;
using bruk::object;

namespace {

// Brings a handle to a connected state by looping over passes, each of which drops the previous
// connection, takes a snapshot of the settings and asks the selector for a transport. begin_pass
// and take_connection touch the handle's record under the global lock, while the slow calls
// between them, get_next and start_and_wait, run without it. A transport that fails costs only its
// own pass; the loop ends when a connection is installed or when get_next throws.
const bruk::fmt_dbg& log()
{
    static const bruk::fmt_dbg channel("AutoTransport", true);
    return channel;
}

// What one pass needs from the record, copied under the lock so that the pass can go on without
// it.
struct pass_setup {
    object<bruk::AutoTransport> selector;
    std::string original;
    std::string target;
    std::string additional;
};

pass_setup begin_pass(autotransport_& at, bool drop_selector)
{
    global_lock guard;
    // Has to come before the selector is tested: with drop_selector set it empties the field, and
    // the test below then builds a new one.
    autotransport_disconnect_internal(at, drop_selector);
    pass_setup setup;
    setup.original = xstd::take(at.settings, std::string("original"));
    setup.target = xstd::take(at.settings, std::string("connect"));
    setup.additional = xstd::take(at.settings, std::string("additional"));
    // A selector that is still there is kept, so the next pass goes on with its remaining attempts
    // instead of starting over.
    if (at.transport_selector.empty()) {
        at.transport_selector = object<bruk::AutoTransport>(new bruk::AutoTransport(at.settings, at.last_success));
        if (!at.password_provider.empty())
            at.transport_selector->set_httpt_password(object<bruk::httpt_password>(at.password_provider));
    }
    setup.selector = at.transport_selector;
    return setup;
}

// Makes the connected multiplexer the handle's; false when the connection
// broke before the application's callbacks were in place.
bool take_connection(autotransport_& at, const object<bruk::rptMux>& mux, const object<autotransport_sink>& sink,
                     const autotransport_sink::callbacks& given)
{
    global_lock guard;
    const std::string definition = mux->get_connection_def();
    // The lock is held from here until the fields are set, and the sink's calls take the same
    // lock, so no callback runs before the handle knows its multiplexer.
    if (!sink->install(given))
        return false;
    at.mux = mux;
    at.sink = sink;
    at.connection_definition = definition;
    return true;
}

}  // namespace

extern "C" int autotransport_connect(autotransport* handle, long timeout, void* user, autotransport_data_fn data,
                                     autotransport_broken_fn broken, autotransport_queue_empty_fn queue_empty,
                                     autotransport_channel_closed_fn channel_closed,
                                     autotransport_channel_error_fn channel_error, autotransport_pong_fn pong)
{
    try {
        if (!handle)
            return 0;
        // A reference of its own keeps the record alive through the loop, which no longer uses
        // handle.
        object<autotransport_> at;
        autotransport_incoming_fn incoming = nullptr;
        {
            global_lock guard;
            at = handle->state;
            incoming = at->incoming;
        }
        // Only negative values are replaced; 0 is passed on as 0.
        const long seconds = timeout < 0 ? bruk::AutoTransport::default_timeout : timeout;
        const autotransport_sink::callbacks given{user,           data,          broken, queue_empty,
                                                  channel_closed, channel_error, pong,   incoming};
        // Allows one georeconnect per call: once it has happened, later multiplexers are made
        // without permission for another.
        bool georeconnect_allowed = true;
        bool drop_selector = false;
        for (;;) {
            // Each pass needs a new sink, because one whose connection broke refuses install.
            const object<autotransport_sink> sink(new autotransport_sink);
            const pass_setup setup = begin_pass(*at.get(), drop_selector);
            const object<bruk::rptMux> mux(new bruk::rptMux(object<bruk::rptMuxSink>(sink), setup.original,
                                                            setup.target, setup.additional, "", xstd::per_user));
            if (georeconnect_allowed)
                mux->allow_georeconnect();
            object<rptTransport> transport;
            std::string name;
            std::string description;
            bruk::AutoTransport::settings_map reproduce;
            try {
                transport = setup.selector->get_next(object<rptTransportSink>(mux), true, seconds, &name,
                                                     &description, &reproduce);
            } catch (...) {
                // An exhausted selector would refuse every later connect of
                // the handle: the next one starts a new list.
                global_lock guard;
                // The lock was not held during get_next, so the record may hold another selector
                // by now; that one is left alone.
                if (at->transport_selector.get() == setup.selector.get())
                    at->transport_selector.reset();
                return 0;
            }
            // begin_pass has already acted on the flag. Left set, it would rebuild the list in
            // each pass and try the first attempt again and again.
            drop_selector = false;
            if (transport.empty())
                continue;
            // An attempt that is given up must not keep its socket, its poller
            // entry or its tunnel legs: the multiplexer holds the transport
            // from start_and_wait on and disconnects it with itself.
            try {
                mux->start_and_wait(transport, seconds);
                if (take_connection(*at.get(), mux, sink, given))
                    return 1;
                mux->disconnect();
            } catch (const bruk::rptMux::georeconnect&) {
                log().fmt_verbose("doing georeconnect...");
                mux->disconnect();
                global_lock guard;
                // Without this the new selector would again put the remembered attempt first.
                at->last_success.clear();
                georeconnect_allowed = false;
                drop_selector = true;
            } catch (...) {
                // Any other failure counts against this attempt only, and the loop moves on to the
                // next one.
                mux->disconnect();
            }
        }
    } catch (...) {
        return 0;
    }
}
