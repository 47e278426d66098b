// End-to-end helpers of the transport tests: a throw-away certificate, the
// Python MUXV2 peer and the multiplexer's live fixtures (mux/live_fixture.h),
// socat as a TLS front or a plain relay, a black-holed port.
#pragma once

#include "mux/live_fixture.h"
#include "net/net_support.h"
#include "support/child_process.h"
#include "support/peer_process.h"
#include "transport_env.h"

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace transport_test {

// One self-signed certificate for every peer and TLS front of the process.
inline const mux_test::certificate& test_certificate()
{
    static const mux_test::certificate made = mux_test::make_certificate_in(home_dir(), "peer");
    return made;
}

inline std::unique_ptr<test_support::peer_process> start_peer(const std::string& grid,
                                                          const std::vector<std::string>& switches = {"--echo"})
{
    return std::make_unique<test_support::peer_process>(
        test_support::peer_script("muxv2_peer.py"), test_certificate().cert_path, test_certificate().key_path, grid,
        switches);
}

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
class relay : public test_support::child_process {
public:
    relay(uint16_t listen_port, uint16_t peer_port, bool tls)
        : child_process(relay_argv(listen_port, peer_port, tls), test_support::child_output::discarded)
    {
        if (!test_support::accepting(listen_port))
            throw std::runtime_error("socat did not start listening on port " + std::to_string(listen_port));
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
