// Channels, sending, receiving and dispatching of the multiplexer.
#include "transport/bruk_rptmux.h"

#include "base/bruk_cgi.h"
#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_executor.h"
#include "base/bruk_lock.h"
#include "base/bruk_packet.h"
#include "net/bruk_poller.h"

namespace bruk {

// The channel is built on first use and lives until the program ends, so the reference stays valid
// for callers.
const fmt_dbg& rptMux::log()
{
    static const fmt_dbg channel("MUXV", true);
    return channel;
}

rptMux::rptMux(const object<rptMuxSink>& event_sink, const std::string& original_target,
               const std::string& target_now, const std::string& additional_setting, const std::string& preset_keys,
               xstd::StorageLocation location)
    : sink(event_sink),
      original(original_target),
      target(target_now),
      additional(additional_setting),
      storage_location(location)
{
    reply_head.is_request = false;
    if (!preset_keys.empty()) {
        // pop takes its input by reference and consumes it, so it works on a copy of the const
        // argument.
        std::string packed = preset_keys;
        bruk_packet<std::map<std::string, std::string>>::pop(packed, keys);
    }
}

rptMux::~rptMux() = default;

void rptMux::allow_georeconnect()
{
    global_lock guard;
    georeconnect_allowed = true;
}

void rptMux::set_key_timing(const key_timing& new_timing)
{
    global_lock guard;
    timing = new_timing;
}

// Numbers start at 2, because last_channel begins at 1 and is raised before use; 0 and 1 stay
// reserved. The channel is registered before the command goes out, so an answer already finds it
// known. Each channel is sent inside TLS; tls_flag only adds that incoming clear data is refused.
// The id is returned without waiting for the server.
long long rptMux::open_channel(const std::string& name, bool tls_flag)
{
    long long id = 0;
    {
        global_lock guard;
        id = ++last_channel;
        secure_channels.insert(id);
        if (tls_flag)
            tls_flag_channels.insert(id);
    }
    netbuf command;
    xstd::packet_push(command, std::string("open"), id, name, tls_flag);
    send(0, command, false);
    return id;
}

// Removing the id first makes a later send on it throw. Its entry in tls_flag_channels remains, so
// late clear data for a flagged channel is still dropped.
void rptMux::close_channel(long long id)
{
    {
        global_lock guard;
        secure_channels.erase(id);
    }
    netbuf command;
    xstd::packet_push(command, std::string("close"), id);
    send(0, command, false);
}

void rptMux::send(long long channel, const netbuf& data, bool raw)
{
    global_lock guard;
    // Called only for its throw when the transport is gone; the result is not used.
    transport.get();
    const bool secure = secure_channels.count(channel) != 0;
    // Channel 0 is exempt and goes out in clear until it is listed as secure. Channel 1 is refused
    // because only send_records may write to it.
    if (channel != 0 && (channel < 2 || !secure))
        throw exception::function("send");
    if (raw || !secure) {
        send_frame(channel, data);
        return;
    }
    // Data for channel 5 is framed twice: the inner frame names channel 5 and is encrypted, and
    // the resulting records travel in outer frames on channel 1.
    const netbuf inner = pack_pkt(channel, data);
    const object<SSLFilter> filter = get_ssl_filter();
    send_records(filter->send(inner));
}

void rptMux::send_frame(long long channel, const netbuf& payload)
{
    const netbuf frame = pack_pkt(channel, payload);
    // The local handle keeps the transport alive should the call lead to disconnect, which resets
    // the member.
    const object<rptTransport> pipe = transport;
    pipe->send(frame);
}

void rptMux::send_records(const netbuf& records)
{
    // Channel 1 is a byte stream of records, so a burst longer than one frame
    // may take several.
    constexpr int chunk = static_cast<int>(max_frame_length) - 1;
    // One byte of the frame limit is left for the channel number 1, so a chunk is 16777214 bytes.
    // A burst of 40000000 bytes is cut at offsets 0, 16777214 and 33554428.
    if (records.size() <= chunk) {
        send_frame(1, records);
        return;
    }
    for (int offset = 0; offset < records.size(); offset += chunk)
        send_frame(1, netbuf(records, offset, chunk));
}

void rptMux::pause_receive(bool paused)
{
    // The task holds its own reference, so the multiplexer outlives the wait in the queue.
    struct resume_task {
        object<rptMux> mux;
        void run() { mux->resume_frames(); }
    };
    global_lock guard;
    if (receive_paused == paused)
        return;
    // Recorded even without a transport. The unpack loops test it before each frame, so a pause
    // takes effect between two frames of the same read.
    receive_paused = paused;
    if (transport.empty())
        return;
    const object<rptTransport> pipe = transport;
    pipe->pause_receive(paused);
    // The sink is called on the transport's threads only, never on the
    // caller's, which may be the one that must not wait.
    if (!paused && (!frame_buffer.empty() || !tls_buffer.empty()))
        module->execute(runnable_f<resume_task>::make(new resume_task{object<rptMux>(this)}));
}

template <class Step>
void rptMux::read_step(Step step)
{
    // The steps and disconnect take this same lock again further down, so the code relies on it
    // being recursive.
    global_lock guard;
    try {
        step();
        tell_incoming();
    } catch (const std::exception& e) {
        log().fmt_verbose("closing connection: %1%", e.what());
        disconnect();
    } catch (...) {
        disconnect();
    }
}

void rptMux::tell_incoming()
{
    // Compares whole steps, not bytes. With a step of 1048576 and nothing told yet, 1000000 held
    // bytes stay silent, 1100000 are reported, 1500000 are silent again, and a drop to 900000 is
    // reported. The sum is made in 64 bits so that two int sizes cannot overflow it.
    const int64_t held = int64_t{frame_buffer.size()} + tls_buffer.size();
    if (held / incoming_step == told_incoming / incoming_step || sink.empty())
        return;
    told_incoming = held;
    const object<rptMuxSink> events = sink;
    try {
        events->incoming(held);
    } catch (...) {
        // The sink's callback: what it throws must not end the connection.
    }
}

void rptMux::resume_frames()
{
    read_step([this] {
        // Things may have changed since the task was queued: a disconnect clears reply_ok, and a
        // new pause leaves the frames for the next resume.
        if (reply_ok && !receive_paused)
            unpack_frames();
    });
}

// Both handles are moved to locals and cleared before anything is called, so a callback that comes
// back here finds them empty and the sink hears broken only once. The ready flags fall before the
// semaphores are posted, so a woken waiter sees the failure.
void rptMux::disconnect()
{
    global_lock guard;
    fmt_dbg("bruk::rptMux::disconnect", true).fmt_verbose("disconnect");
    reply_ok = false;
    keys_ready = false;
    const object<rptTransport> pipe = transport;
    const object<rptMuxSink> events = sink;
    transport.reset();
    sink.reset();
    if (!pipe.empty()) {
        try {
            pipe->disconnect();
        } catch (...) {
            // The transport is dropped either way: a failed deregistration leaves nothing to undo.
        }
    }
    if (!events.empty()) {
        try {
            events->broken();
        } catch (...) {
            // The sink's callback: its failure cannot undo the disconnect.
        }
    }
    try {
        reply_signal.post();
        keys_signal.post();
    } catch (...) {
        // A waiter the post failed to wake still ends at its own time-out.
    }
}

std::string rptMux::get_connection_def()
{
    global_lock guard;
    if (!def)
        throw exception::function("get_connection_def");
    return cgi_get_param(
        {{"grid_id", def->get_grid_id()}, {"grid_conf", def->grid_conf_name()}, {"cp_protocol", def->get_cp_protocol()}});
}

std::string rptMux::get_server()
{
    global_lock guard;
    return server;
}

void rptMux::received(const netbuf& data)
{
    read_step([&] {
        if (!reply_seen) {
            read_reply(data);
            return;
        }
        // A refused server is owed nothing until the waiting side hangs up.
        if (!reply_ok)
            return;
        // A read may end in the middle of a frame; the remainder stays here until later data
        // completes it.
        frame_buffer.append(data);
        unpack_frames();
    });
}

void rptMux::broken()
{
    disconnect();
}

void rptMux::queue_empty()
{
    global_lock guard;
    if (sink.empty())
        return;
    const object<rptMuxSink> events = sink;
    try {
        events->queue_empty();
    } catch (...) {
        // The sink's callback: what it throws must not reach the transport.
    }
}

void rptMux::unpack_frames()
{
    // Frames decrypted before a pause come before anything read after them.
    unpack_secure_frames();
    long long channel = 0;
    netbuf payload;
    // A pause the sink asks for while it handles a frame holds the frames
    // after it.
    while (!transport.empty() && !receive_paused && unpack_pkt(frame_buffer, channel, payload)) {
        // Frames that arrive directly, outside the TLS channel, are marked as not secure; handle
        // decides what they may do.
        if (channel != 1) {
            handle(channel, payload, false);
            continue;
        }
        const object<SSLFilter> filter = get_ssl_filter();
        const netbuf plain = filter->receive(payload);
        // Taking in records can leave the filter with some of its own to send, and these go out
        // before the decrypted data is handled.
        const netbuf records = filter->flush_send();
        if (!records.empty())
            send_records(records);
        // An inner frame may be spread over several channel 1 frames, so decrypted bytes collect
        // here until it is whole.
        tls_buffer.append(plain);
        unpack_secure_frames();
    }
}

// The only place that passes secure as true: what it unpacks has come through the TLS filter. The
// transport is tested each time round because handling a frame can disconnect.
void rptMux::unpack_secure_frames()
{
    long long channel = 0;
    netbuf payload;
    while (!transport.empty() && !receive_paused && unpack_pkt(tls_buffer, channel, payload))
        handle(channel, payload, true);
}

void rptMux::handle(long long channel, netbuf& payload, bool secure)
{
    if (sink.empty())
        return;
    // Keeps the sink alive through the callbacks even if one of them disconnects and so clears the
    // member.
    const object<rptMuxSink> events = sink;
    if (channel != 0) {
        if (!secure && tls_flag_channels.count(channel) != 0) {
            log().fmt_verbose("dropping data for TLS channel %1% that came in clear", channel);
            return;
        }
        try {
            events->received(channel, payload);
        } catch (...) {
            // The sink's callback: what it throws must not end the connection.
        }
        return;
    }
    std::string command;
    bruk_packet<std::string>::pop(payload, command);
    if (!secure && !clear_control_allowed(command, payload)) {
        if (command == "connection-keys" || command == "connection-keys-cached") {
            log().fmt_verbose("cannot update connection keys over insecure link");
            // Keys sent in clear end the connection, since read_step catches this and disconnects.
            // Other refused commands are only logged and skipped.
            throw exception::function("handle");
        }
        log().fmt_verbose("ignoring control command [%1%] that came in clear", command);
        return;
    }
    if (command == "channel-closed") {
        long long id = 0;
        xstd::packet_pop(payload, id);
        events->channel_closed(id);
    } else if (command == "channel-error") {
        long long id = 0;
        std::string text;
        xstd::packet_pop(payload, id, text);
        events->channel_error(id, text);
    } else if (command == "pong") {
        netbuf data;
        xstd::packet_pop(payload, data);
        events->pong(data);
    } else if (command == "pong-stealth") {
        log().fmt_verbose("server seems to be still alive");
    } else if (command == "connection-keys") {
        log().fmt_verbose("using server provided connection keys");
        take_keys(payload);
    } else if (command == "connection-keys-cached") {
        log().fmt_verbose("using cached connection keys");
        // No keys are read from the payload here, unlike in the branch above. A command that
        // matches no branch is dropped silently.
        keys_settled();
    }
}

bool rptMux::clear_control_allowed(const std::string& command, const netbuf& payload) const
{
    if (command == "pong" || command == "pong-stealth")
        return true;
    if (command != "channel-closed" && command != "channel-error")
        return false;
    // Reads the id from a copy, so that handle can still pop it from the original payload.
    netbuf arguments(payload);
    long long id = 0;
    try {
        xstd::packet_pop(arguments, id);
    } catch (const exception&) {
        // An id that cannot be read counts as not allowed, so the command is ignored instead of
        // closing the connection.
        return false;
    }
    // Only ids opened with the flag are refused, so an id that was never opened passes this test
    // too.
    return tls_flag_channels.count(id) == 0;
}

}  // namespace bruk
