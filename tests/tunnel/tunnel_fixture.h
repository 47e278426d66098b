// Test doubles for the HTTP tunnel: the recording sink
// (support/recording_sink.h), a credentials provider with a fixed account that counts its calls,
// and the descriptor and thread counts that tell whether a tunnel left
// anything behind.
#pragma once

#include "base/bruk_lock.h"
#include "http/bruk_http_auth.h"
#include "mux/live_fixture.h"
#include "net/bruk_poller.h"
#include "net/bruk_transport.h"
#include "net/net_support.h"
#include "support/recording_sink.h"
#include "transport/bruk_httpt.h"

#include <mutex>
#include <string>
#include <vector>

namespace tunnel_test {

using test_support::recording_sink;

// Hands out one user with the given passwords in turn, then refuses; the
// retry flag of every call is kept in order.
class fixed_account : public bruk::httpt_password {
public:
    fixed_account(std::string user_name, std::vector<std::string> pass)
        : user(std::move(user_name)), passwords(std::move(pass))
    {
    }
    void httpt_password_event(bool retry, const std::string&, std::string& out_user, std::string& out_password) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        retries.push_back(retry);
        if (retries.size() > passwords.size())
            throw bruk::exception("no more accounts");
        out_user = user;
        out_password = passwords[retries.size() - 1];
    }
    std::vector<bool> calls()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return retries;
    }

private:
    std::string user;
    std::vector<std::string> passwords;
    std::mutex mutex;
    std::vector<bool> retries;
};

struct tunnel_pair {
    bruk::object<recording_sink> sink{new recording_sink};
    bruk::object<bruk::httpt> tunnel;
    explicit tunnel_pair(int mtu = 0, bruk::object<bruk::httpt_password> provider = {})
        : tunnel(new bruk::httpt(bruk::object<rptTransportSink>(sink), provider, mtu))
    {
    }
    ~tunnel_pair() { tunnel->disconnect(); }
    tunnel_pair(const tunnel_pair&) = delete;
    tunnel_pair& operator=(const tunnel_pair&) = delete;
};

// How long a tunnel that is gone may take to end its legs and give back
// its descriptors and threads.
constexpr int settle_ms = 15000;

// Descriptors and threads before a tunnel, taken once the first poll thread,
// which lives for the whole process, runs.
inline net_test::resource_baseline resource_baseline()
{
    module->wake_up();
    return {};
}

inline std::string loopback(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace tunnel_test

namespace tunnel_test {

// A multiplexer whose transport is an HTTP tunnel to the peer's front,
// directly or through a web proxy; outcome is "connected" or the failure's
// description.
class tunnel_connection {
public:
    tunnel_connection(uint16_t peer_port, const std::string& original, const std::string& proxy = "",
                      bruk::object<bruk::httpt_password> provider = {}, long timeout = 5)
        : mux(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events), original, original, "", "", xstd::per_user))
    {
        try {
            tunnel = bruk::object<bruk::httpt>(new bruk::httpt(bruk::object<rptTransportSink>(mux), provider, 0));
            tunnel->connect(timeout, peer_port, loopback(peer_port), proxy, original);
            mux->start_and_wait(bruk::object<rptTransport>(tunnel), timeout);
            outcome = "connected";
        } catch (const bruk::exception& e) {
            outcome = e.description();
        }
    }
    ~tunnel_connection()
    {
        mux->disconnect();
        tunnel->disconnect();
    }
    tunnel_connection(const tunnel_connection&) = delete;
    tunnel_connection& operator=(const tunnel_connection&) = delete;

    // Sends the messages on a new echo channel and waits until as many bytes
    // came back; returns what came back. Sending stops when the connection
    // has gone.
    std::string echo(const std::vector<std::string>& messages, int limit_ms = 30000)
    {
        long long channel = 0;
        size_t total = 0;
        try {
            channel = mux->open_channel("echo", true);
            for (const std::string& message : messages) {
                total += message.size();
                bruk::global_lock guard;
                mux->send(channel, netbuf::from_string(message), false);
            }
        } catch (const bruk::exception&) {
            return events->stream(channel);
        }
        net_test::wait_until([&] { return events->bytes_on(channel) >= total; }, limit_ms);
        return events->stream(channel);
    }

    bruk::object<mux_test::stream_sink> events{new mux_test::stream_sink};
    bruk::object<bruk::rptMux> mux;
    bruk::object<bruk::httpt> tunnel;
    std::string outcome;
};

// count messages of `size` pseudo-random bytes.
inline std::vector<std::string> messages(int count, size_t size, unsigned seed)
{
    std::vector<std::string> out;
    uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
        std::string message(size, '\0');
        for (char& c : message) {
            state = state * 1664525u + 1013904223u;
            c = static_cast<char>(state >> 24);
        }
        out.push_back(std::move(message));
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += part;
    return out;
}

}  // namespace tunnel_test
