// A multiplexer connected over TCP on loopback to the Python peer, and the
// descriptor and thread counts that tell whether a connection left anything
// behind.
#pragma once

#include "base/bruk_lock.h"
#include "mux_fixture.h"
#include "net/bruk_rptsocket.h"
#include "net/bruk_socket.h"
#include "net/net_support.h"
#include "support/peer_process.h"
#include "transport/bruk_rptmux.h"

#include <map>
#include <string>

namespace mux_test {

// Collects every application channel's bytes.
class stream_sink : public bruk::rptMuxSink {
public:
    void queue_empty() override {}
    void broken() override { ++broken_count; }
    // Pieces of a channel are joined in order of arrival, so frame boundaries are lost; the first
    // piece creates the stream.
    void received(long long channel, netbuf& data) override { streams[channel] += data.to_string(); }
    void channel_error(long long, std::string) override {}
    void channel_closed(long long) override {}
    void pong(const netbuf&) override {}

    // Indexing adds an empty stream for an unknown channel, so even this read can change the map
    // and needs the lock. Such a channel counts 0 bytes.
    size_t bytes_on(long long channel)
    {
        bruk::global_lock guard;
        return streams[channel].size();
    }
    // The copy is made under the lock, so the caller can use it after the lock is released.
    std::string stream(long long channel)
    {
        bruk::global_lock guard;
        return streams[channel];
    }

    int broken_count = 0;

private:
    std::map<long long, std::string> streams;
};

using net_test::open_descriptors;

struct live_options {
    std::string original = "live.example";
    // Left empty, the original name is used as the target too.
    std::string target;
    std::string additional;
    bool allow_georeconnect = false;
    bruk::rptMux::key_timing timing{};
    long timeout = 5;
};

inline live_options options_for(const std::string& original)
{
    live_options options;
    options.original = original;
    return options;
}

// One connection attempt; outcome is "connected", "georeconnect" or the
// failure's description.
class live_connection {
public:
    // Runs the whole attempt. Both kinds of failure are caught and kept in outcome, so
    // construction completes and the destructor disconnects after a failed attempt as well.
    live_connection(uint16_t port, const live_options& options)
        : mux(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events), options.original,
                               options.target.empty() ? options.original : options.target, options.additional, "",
                               xstd::per_user))
    {
        // This and the key timing are set before the connection starts.
        if (options.allow_georeconnect)
            mux->allow_georeconnect();
        mux->set_key_timing(options.timing);
        try {
            // 0x7F000001 is 127.0.0.1.
            const bruk::object<bruk::socket> sock(
                new bruk::socket(bruk::socket::tcp_socket, tIProcessId(0x7F000001, port)));
            sock->connect(5);
            const bruk::object<bruk::rptSocket> pipe(new bruk::rptSocket);
            // The member holds the transport past this block, where the local handle ends.
            transport = pipe;
            pipe->start(bruk::object<rptTransportSink>(mux), sock);
            transport->no_delay();
            mux->start_and_wait(transport, options.timeout);
            outcome = "connected";
        } catch (const bruk::exception& e) {
            outcome = e.description();
        } catch (const bruk::rptMux::georeconnect&) {
            outcome = "georeconnect";
        }
    }
    ~live_connection() { mux->disconnect(); }
    // A copy would share the multiplexer, and its destructor would disconnect the original's
    // connection.
    live_connection(const live_connection&) = delete;
    live_connection& operator=(const live_connection&) = delete;

    // Declared before mux because members are initialized in this order and the multiplexer is
    // built with this sink.
    bruk::object<stream_sink> events{new stream_sink};
    bruk::object<bruk::rptMux> mux;
    bruk::object<rptTransport> transport;
    std::string outcome;
};

}  // namespace mux_test
