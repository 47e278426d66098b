// bruk::rptMux: many numbered channels to one chat server over one connected
// byte pipe (rptTransport), speaking the "MUXV2" protocol: a text head and an
// HTTP-style reply, then frames (varint length, varint channel, payload) in
// both directions. Channel 0 carries control commands, channel 1 the records
// of a TLS session pinned to the grid's certificate, channels from 2 up are
// application channels opened by name. Application channels and, after the
// reply, channel 0 are sent inside TLS.
//
// Trust: a channel opened with the TLS flag takes data only from inside TLS;
// outside TLS channel 0 takes only "pong-stealth", "pong" and
// "channel-closed" / "channel-error" naming a channel opened without the flag.
// The grid's certificate, its keys, the public address and the additional
// servers a server reports are stored only once the key exchange succeeded
// inside a TLS session with that certificate, and a configured address stays
// bound to the grid it first named.
//
// Ownership: always held through bruk::object. The transport holds the
// multiplexer as its sink and the multiplexer holds the transport until
// disconnect breaks the cycle; the owner disconnects before dropping it. One
// multiplexer serves one transport.
//
// Reading pauses (pause_receive) for a sink that holds more than it can
// take: the transport stops reading, and frames already read but not yet
// handed over wait in the multiplexer's buffers (at most what one read and
// one frame hold) until the pause ends; the socket poller's thread then hands
// them over before anything read later. What the buffers hold, with a frame
// not yet whole (up to max_frame_length, and as much again decrypted), the
// sink hears through incoming(), so that it can count it.
//
// Threads: received, broken and queue_empty come from the transport with or
// without the global lock; each takes it. start_and_wait runs on the
// connecting thread and holds the lock only to look at the state and to send.
// open_channel, close_channel, send, disconnect, get_connection_def and
// get_server take the global lock. Sink callbacks are made with it held.
//
// Throws: start_and_wait ":Error in 'start_and_wait'" or
// rptMux::georeconnect (and then has disconnected the transport); send,
// open_channel and close_channel ":Error in 'get'" after disconnect, send
// ":Error in 'send'" on a channel that is not open or for a frame too long,
// and what the TLS filter throws; get_connection_def
// ":Error in 'get_connection_def'" before a reply carried connection data.
// disconnect never throws.
#pragma once

#include "base/bruk_errlog.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_semaphore.h"
#include "base/bruk_storage.h"
#include "http/xstd-http.h"
#include "net/bruk_ssl_filter.h"
#include "net/bruk_transport.h"
#include "transport/bruk_connection_def.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace bruk {

// Receiver of multiplexer events, all called with the global lock held.
class rptMuxSink {
public:
    virtual ~rptMuxSink() = default;
    virtual void queue_empty() = 0;
    // Once per disconnect while attached.
    virtual void broken() = 0;
    // A frame on an application channel.
    virtual void received(long long channel, netbuf& data) = 0;
    virtual void channel_error(long long channel, std::string text) = 0;
    virtual void channel_closed(long long channel) = 0;
    virtual void pong(const netbuf& data) = 0;
    // What was read and not yet handed over (a frame not yet whole, whole
    // frames a pause holds) crossed a multiple of rptMux::incoming_step, up
    // or down: the bytes it holds now. Nothing unless overridden.
    virtual void incoming(int64_t /*bytes*/) {}
};

class rptMux : public rptTransportSink {
public:
    // The server asked the client to reconnect through another server.
    class georeconnect {};

    // How long the key exchange may take: a keep-alive ping goes out every
    // ping_interval_ms; silence_ms without data, or limit_ms in all, fail it.
    struct key_timing {
        long long ping_interval_ms = 7000;
        long long silence_ms = 15000;
        long long limit_ms = 120000;
    };

    static constexpr uint64_t max_frame_length = 0xFFFFFF;
    // The sink hears of the bytes read and not handed over when they cross
    // a multiple of this: a frame of megabytes is told a few times, one of
    // a read or two never.
    static constexpr int64_t incoming_step = 1024 * 1024;
    static constexpr size_t max_key_entries = 64;
    static constexpr size_t max_key_bytes = 1024 * 1024;

    // preset_keys: empty, or a packed map of keys that win over what the
    // server offers.
    rptMux(const object<rptMuxSink>& event_sink, const std::string& original_target, const std::string& target_now,
           const std::string& additional_setting, const std::string& preset_keys, xstd::StorageLocation location);
    ~rptMux() override;
    rptMux(const rptMux&) = delete;
    rptMux& operator=(const rptMux&) = delete;

    void allow_georeconnect();
    void set_key_timing(const key_timing& timing);

    // Sends the head on a transport already connected with this multiplexer
    // as its sink and returns once the connection keys are settled. timeout
    // (seconds) bounds the wait for the reply head.
    void start_and_wait(const object<rptTransport>& pipe, long timeout);

    long long open_channel(const std::string& name, bool tls_flag);
    void close_channel(long long id);
    // raw: a secure channel's frame goes out in clear.
    void send(long long channel, const netbuf& data, bool raw);
    void pause_receive(bool paused);
    void disconnect();
    std::string get_connection_def();
    std::string get_server();

    void received(const netbuf& data) override;
    void broken() override;
    void queue_empty() override;

    // One frame from the front of the buffer: false while incomplete. Throws
    // ":Error in 'unpack_pkt'" for a length above max_frame_length or a frame
    // without a whole channel varint, ":Error in 'vint_read_front'" for a
    // varint longer than 10 bytes.
    static bool unpack_pkt(netbuf& buffer, long long& channel, netbuf& payload);
    // The payload with the channel and length varints in front (shares the
    // payload's bytes). Throws ":Error in 'send'" when the length would
    // exceed max_frame_length.
    static netbuf pack_pkt(long long channel, const netbuf& payload);

private:
    // The multiplexer's verbose log channel.
    static const fmt_dbg& log();

    // What a reply offered for storage, written once the keys are settled.
    struct pending_store {
        bool pending = false;
        std::string grid_name;
        std::string public_ip;
        std::string additional;
    };

    std::string build_head();
    void read_reply(const netbuf& data);
    void accept_reply();
    bool grid_bound_elsewhere(const std::string& grid_name);
    void pin_certificate(const std::string& offered);
    void check_public_ip();
    // A step of reading what the server sent, under the global lock; what
    // it throws closes the connection.
    template <class Step>
    void read_step(Step step);
    void unpack_frames();
    void unpack_secure_frames();
    // After a read step: tells the sink of the bytes the buffers hold when
    // they crossed a step since it was last told.
    void tell_incoming();
    // The frames read during a pause, once it ended; on the poller's thread.
    void resume_frames();
    void handle(long long channel, netbuf& payload, bool secure);
    bool clear_control_allowed(const std::string& command, const netbuf& payload) const;
    void take_keys(netbuf& payload);
    void keys_settled();
    void save_connection_keys(const connection_def& def, const std::map<std::string, std::string>& key_map);
    object<SSLFilter> get_ssl_filter();
    void send_frame(long long channel, const netbuf& payload);
    void send_records(const netbuf& records);
    void wait_for_keys();

    object<rptMuxSink> sink;
    object<rptTransport> transport;
    long long last_channel = 1;
    semaphore reply_signal{1, 0};
    semaphore keys_signal{1, 0};
    bool reply_seen = false;
    bool reply_ok = false;
    bool keys_ready = false;
    bool georeconnect_allowed = false;
    bool georeconnect_pending = false;
    bool receive_paused = false;
    xstd::http reply_head;
    netbuf frame_buffer;
    netbuf tls_buffer;
    int64_t told_incoming = 0;
    std::string original;
    std::string target;
    std::string additional;
    std::string server;
    xstd::StorageLocation storage_location;
    std::unique_ptr<connection_def> def;
    std::map<std::string, std::string> keys;
    std::set<long long> secure_channels;
    std::set<long long> tls_flag_channels;
    object<SSLFilter> tls_filter;
    pending_store to_store;
    key_timing timing;
};

}  // namespace bruk
