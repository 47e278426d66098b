// Real web proxies (squid, tinyproxy) started as child processes on loopback
// for one test, and a small origin server behind them.
//
// A proxy gets a generated configuration, a free port and its own log
// directory under a fresh temporary directory; it is stopped and the
// directory removed when the object goes. The origin answers "GET" with a
// fixed body, echoes a "POST" body in its answer, and echoes raw bytes of
// any other stream (what a CONNECT tunnel carries). Both belong to the test
// thread that made them.
#pragma once

#include "child_process.h"
#include "loopback.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace auth_test {

enum class proxy_kind { squid_basic, squid_digest, squid_ntlm, tinyproxy_basic };

// The account every proxy accepts (squid's fake NTLM helper accepts any).
inline const char* const good_user = "ann";
inline const char* const good_password = "s3cret-Pw";

class proxy_process {
public:
    explicit proxy_process(proxy_kind kind);
    ~proxy_process();
    proxy_process(const proxy_process&) = delete;
    proxy_process& operator=(const proxy_process&) = delete;

    int port() const { return m_port; }
    // The end of the proxy's own log, for a failing test's output.
    std::string logs() const;

private:
    void write_config(proxy_kind kind);

    std::string m_dir;
    int m_port = 0;
    std::vector<std::string> m_argv;
    std::unique_ptr<test_support::child_process> m_process;
};

class origin_server {
public:
    origin_server();
    ~origin_server();
    origin_server(const origin_server&) = delete;
    origin_server& operator=(const origin_server&) = delete;

    int port() const { return m_port; }
    static const char* get_body() { return "origin says hello"; }

private:
    void serve();

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A free loopback TCP port (bound and released at once).
int free_port();
using test_support::listen_loopback;

}  // namespace auth_test
