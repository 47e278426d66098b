// End-to-end helpers of the transport tests: a throw-away certificate, the
// Python MUXV2 peer and the multiplexer's live fixtures (mux/live_fixture.h),
// socat as a TLS front or a plain relay, a black-holed port.
#pragma once

#include "mux/live_fixture.h"
#include "mux/peer_process.h"
#include "net/net_support.h"
#include "transport_env.h"

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace transport_test {

// One self-signed certificate for every peer and TLS front of the process.
inline const mux_test::certificate& test_certificate()
{
    static const mux_test::certificate made = mux_test::make_certificate_in(home_dir(), "peer");
    return made;
}

inline std::unique_ptr<mux_test::peer_process> start_peer(const std::string& grid,
                                                          const std::vector<std::string>& switches = {"--echo"})
{
    return std::make_unique<mux_test::peer_process>(test_certificate().cert_path, test_certificate().key_path, grid,
                                                    switches);
}

// True once something accepts connections on 127.0.0.1:port.
inline bool accepting(uint16_t port)
{
    return net_test::wait_until(
        [port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(net_test::loopback);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return up;
        },
        10000);
}

// A program started from argv that must accept connections on
// 127.0.0.1:port within 10 s; it is ended (SIGTERM) and reaped with the object.
class listening_process {
public:
    listening_process(std::vector<std::string> argv, uint16_t port)
    {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid < 0 || !accepting(port))
            throw std::runtime_error(argv[0] + " did not start");
    }
    ~listening_process()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    listening_process(const listening_process&) = delete;
    listening_process& operator=(const listening_process&) = delete;

private:
    pid_t pid = -1;
};

inline std::vector<std::string> relay_argv(uint16_t listen_port, uint16_t peer_port, bool tls)
{
    const std::string where = ":" + std::to_string(listen_port) + ",bind=127.0.0.1,reuseaddr,fork";
    const std::string front = tls ? "OPENSSL-LISTEN" + where + ",cert=" + test_certificate().cert_path +
                                        ",key=" + test_certificate().key_path + ",verify=0"
                                  : "TCP-LISTEN" + where;
    return {"/usr/bin/socat", front, "TCP:127.0.0.1:" + std::to_string(peer_port)};
}

// socat listening on 127.0.0.1:listen_port and relaying every connection to
// the peer's port, behind a TLS server end when tls is set.
class relay : public listening_process {
public:
    relay(uint16_t listen_port, uint16_t peer_port, bool tls)
        : listening_process(relay_argv(listen_port, peer_port, tls), listen_port)
    {
    }
};

// A port whose listener never accepts and whose queue is full, so that a new
// connection attempt hears nothing until it times out.
class black_hole {
public:
    black_hole() : server(0)
    {
        for (int& fd : fillers) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(server.port);
            address.sin_addr.s_addr = htonl(net_test::loopback);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~black_hole()
    {
        for (const int fd : fillers)
            ::close(fd);
    }
    black_hole(const black_hole&) = delete;
    black_hole& operator=(const black_hole&) = delete;

    uint16_t port() const { return server.port; }

private:
    net_test::listener server;
    int fillers[3] = {-1, -1, -1};
};

using net_test::open_descriptors;

}  // namespace transport_test
