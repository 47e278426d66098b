// Test doubles and helpers for the multiplexer: an in-memory transport that
// records every write, a sink that records every event, the log capture
// (support/log_capture.h) and throw-away certificates made with the openssl
// program.
#pragma once

#include "base/bruk_lock.h"
#include "base/bruk_packet.h"
#include "support/mux_env.h"
#include "net/bruk_transport.h"
#include "support/log_capture.h"
#include "transport/bruk_rptmux.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace mux_test {

// Every send is one write of the frame it carries.
class memory_pipe : public rptTransport {
public:
    void send(const netbuf& data) override
    {
        bruk::global_lock guard;
        writes.push_back(data.to_string());
    }
    void disconnect() override
    {
        bruk::global_lock guard;
        ++disconnects;
    }
    void set_sink(const bruk::object<rptTransportSink>&) override {}
    void no_delay() override {}
    int64_t last_received() override
    {
        bruk::global_lock guard;
        return last_rx;
    }
    void ioctl(const std::string&, std::string&) override {}
    void pause_receive(bool paused) override
    {
        bruk::global_lock guard;
        receive_paused = paused;
    }
    bool is_paused()
    {
        bruk::global_lock guard;
        return receive_paused;
    }

    std::vector<std::string> taken()
    {
        bruk::global_lock guard;
        std::vector<std::string> out;
        out.swap(writes);
        return out;
    }
    int disconnect_count()
    {
        bruk::global_lock guard;
        return disconnects;
    }

    int64_t last_rx = 0;

private:
    std::vector<std::string> writes;
    int disconnects = 0;
    bool receive_paused = false;
};

class recording_sink : public bruk::rptMuxSink {
public:
    void queue_empty() override {}
    void broken() override { events.push_back("broken"); }
    void received(long long channel, netbuf& data) override
    {
        events.push_back("data " + std::to_string(channel) + " " + data.to_string());
    }
    void channel_error(long long channel, std::string text) override
    {
        events.push_back("error " + std::to_string(channel) + " " + text);
    }
    void channel_closed(long long channel) override { events.push_back("closed " + std::to_string(channel)); }
    void pong(const netbuf& data) override { events.push_back("pong " + data.to_string()); }
    void incoming(int64_t bytes) override { incoming_told.push_back(bytes); }

    std::vector<std::string> snapshot()
    {
        bruk::global_lock guard;
        return events;
    }
    // What the multiplexer told of the bytes it holds, in order.
    std::vector<int64_t> told()
    {
        bruk::global_lock guard;
        return incoming_told;
    }

private:
    std::vector<std::string> events;
    std::vector<int64_t> incoming_told;
};

struct certificate {
    std::string cert_path;
    std::string key_path;
    std::string pem;
};

// A new self-signed RSA certificate, name.crt and name.key in dir.
inline certificate make_certificate_in(const std::string& dir, const std::string& name)
{
    certificate made{dir + "/" + name + ".crt", dir + "/" + name + ".key", {}};
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + made.key_path + "' -out '" +
                                made.cert_path + "' -days 2 -subj /CN=peer.test 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl req failed");
    made.pem = file_text(made.cert_path);
    return made;
}

// The same in the test home.
inline certificate make_certificate(const std::string& name)
{
    return make_certificate_in(home_dir(), name);
}

inline std::string packed_map(const std::map<std::string, std::string>& values)
{
    std::string packed;
    bruk_packet<std::map<std::string, std::string>>::push(packed, values);
    return packed;
}

inline std::string control(const std::string& command)
{
    std::string packed;
    xstd::packet_push(packed, command);
    return packed;
}

// A frame as bytes: length varint, channel varint, payload.
inline std::string frame(long long channel, const std::string& payload)
{
    return bruk::rptMux::pack_pkt(channel, netbuf::from_string(payload)).to_string();
}

}  // namespace mux_test

#include "base/xstd-text-b64.h"

#include <thread>

namespace mux_test {

// A reply head; connection data names the grid and offers the certificate.
inline std::string reply_head(const std::string& grid, const std::string& cert_pem, const std::string& status_line,
                              const std::string& extra_fields)
{
    const std::string data = packed_map({{"grid_id", grid + "-id"}, {"grid_name", grid}, {"cp_protocol", "chat"},
                                         {"key_cs", cert_pem}});
    return status_line + "\r\nConnection-Data: " + xstd::encode_base64(data, xstd::base64_encoding).to_string() +
           "\r\n" + extra_fields + "\r\n";
}

inline std::string muxv2_reply(const std::string& grid, const std::string& cert_pem,
                               const std::string& extra_fields = {})
{
    return reply_head(grid, cert_pem, "HTTP/1.1 200 OK", "Protocol: MUXV2\r\n" + extra_fields);
}

// One multiplexer over a memory pipe whose handshake runs on its own thread
// and waits for keys that never come; the test plays the server by hand.
class memory_session {
public:
    explicit memory_session(const std::string& original, const std::string& additional = {})
        : mux(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events_handle), original, original, additional, "",
                               xstd::per_user))
    {
        mux->set_key_timing({600000, 600000, 600000});
    }
    ~memory_session()
    {
        mux->disconnect();
        if (waiter.joinable())
            waiter.join();
    }
    memory_session(const memory_session&) = delete;
    memory_session& operator=(const memory_session&) = delete;

    // Starts the handshake and returns the head it wrote.
    std::string start(long timeout = 10)
    {
        waiter = std::thread([this, timeout] {
            try {
                mux->start_and_wait(pipe_handle, timeout);
                outcome = "connected";
            } catch (const bruk::exception& e) {
                outcome = e.description();
            } catch (const bruk::rptMux::georeconnect&) {
                outcome = "georeconnect";
            }
        });
        for (int i = 0; i < 10000 && written.empty(); ++i) {
            for (std::string& piece : pipe->taken())
                written.push_back(std::move(piece));
            if (written.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return written.empty() ? std::string() : written.front();
    }
    void deliver(const std::string& bytes) { mux->received(netbuf::from_string(bytes)); }
    // The next writes of the pipe, waiting up to 10 seconds for the first.
    std::vector<std::string> next_writes()
    {
        std::vector<std::string> got;
        for (int i = 0; i < 10000 && got.empty(); ++i) {
            got = pipe->taken();
            if (got.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return got;
    }
    // The outcome of start_and_wait once it has returned.
    std::string finish()
    {
        if (waiter.joinable())
            waiter.join();
        return outcome;
    }

    memory_pipe* pipe = new memory_pipe;
    bruk::object<rptTransport> pipe_handle{pipe};
    recording_sink* events = new recording_sink;
    bruk::object<recording_sink> events_handle{events};
    bruk::object<bruk::rptMux> mux;

private:
    std::thread waiter;
    std::string outcome;
    std::vector<std::string> written;
};

}  // namespace mux_test
