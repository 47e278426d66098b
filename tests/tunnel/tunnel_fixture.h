// Test doubles for the HTTP tunnel: a sink that records what the tunnel
// reports, a credentials provider with a fixed account that counts its calls,
// and the descriptor and thread counts that tell whether a tunnel left
// anything behind.
#pragma once

#include "bruk_http_auth.h"
#include "bruk_httpt.h"
#include "bruk_lock.h"
#include "bruk_poller.h"
#include "bruk_transport.h"
#include "mux/live_fixture.h"
#include "net/net_support.h"

#include <string>
#include <vector>

namespace tunnel_test {

class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override { bytes += data.to_string(); }
    void broken() override { ++broken_count; }
    void queue_empty() override { ++empty_count; }

    std::string stream()
    {
        bruk::global_lock guard;
        return bytes;
    }
    int broken_calls()
    {
        bruk::global_lock guard;
        return broken_count;
    }

private:
    std::string bytes;
    int broken_count = 0;
    int empty_count = 0;
};

// Hands out one account; retry flags of every call are kept in order.
class fixed_account : public bruk::httpt_password {
public:
    fixed_account(std::string user_name, std::string pass) : user(std::move(user_name)), password(std::move(pass)) {}
    void httpt_password_event(bool retry, const std::string&, std::string& out_user, std::string& out_password) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        retries.push_back(retry);
        if (retries.size() > 3)
            throw bruk::exception("no more accounts");
        out_user = user;
        out_password = password;
    }
    std::vector<bool> calls()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return retries;
    }

private:
    std::string user;
    std::string password;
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

// Descriptors and threads before a tunnel; once it is gone and its legs have
// ended both must be as they were.
struct resource_baseline {
    resource_baseline()
    {
        // The first poll thread lives for the whole process: start it first.
        module->wake_up();
        descriptors = mux_test::open_descriptors();
        tasks = net_test::thread_count();
    }
    bool restored(int limit_ms = 15000) const
    {
        return net_test::wait_until(
            [&] { return mux_test::open_descriptors() == descriptors && net_test::thread_count() == tasks; }, limit_ms);
    }
    int descriptors = 0;
    int tasks = 0;
};

inline std::string loopback(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace tunnel_test
