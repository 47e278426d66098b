// TLS on a socket: the handshake wait against a server thread, a peer that
// closes or stays silent, and the blocking mode afterwards.
#include "net/bruk_xyssl_filter.h"
#include "net/socket_pair.h"
#include "support/failure_text.h"
#include "tls_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>

namespace {

using net_test::connected_pair;
using net_test::descriptor_nonblocking;
using test_support::failure_text;
using tls_test::test_cert;

// Runs the client's TLS handshake over a connected socket pair and checks its results. For
// success, a server thread speaks first, then reverses what the client sends, so both directions
// pass through the filter. The failing cases need no server: the socket has no filter, or its peer
// is closed or never answers. After success and after each parameterised failure, the tests
// compare the socket's own flag and the descriptor's real mode with the mode set before the wait.
const test_cert& identity()
{
    static const test_cert cert("socket.test");
    return cert;
}

// Serves one TLS session on the peer's end: says "hi", answers what it reads
// with the reversed bytes, then closes.
void serve(int fd)
{
    SSL_CTX* ctx = tls_test::server_context(identity());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        SSL_write(ssl, "hi", 2);
        char block[64];
        // A single read is enough because the client sends its four bytes in one call; the reply
        // then has the same length as the request.
        const int got = SSL_read(ssl, block, sizeof block);
        if (got > 0) {
            std::string answer(block, static_cast<size_t>(got));
            std::reverse(answer.begin(), answer.end());
            SSL_write(ssl, answer.data(), got);
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    // The error queue belongs to the thread, so it is emptied here, before the thread ends.
    ERR_clear_error();
}

// Reads through the filter until the wanted count of plain bytes arrived.
std::string read_plain(bruk::socket& s, size_t count)
{
    std::string plain;
    while (plain.size() < count) {
        netbuf buffer;
        // A failed or empty receive ends the loop early, so the caller sees a short string and its
        // comparison fails instead of hanging.
        if (!s.receive(5, buffer, nullptr, static_cast<uint32_t>(bruk::network_chunk), false) || buffer.empty())
            break;
        plain += buffer.to_string();
    }
    return plain;
}

TEST(SocketTls, HandshakeThenDataThroughTheSocketHooks)
{
    connected_pair pair;
    // The server needs its own thread, since each side of the handshake waits for the other's
    // messages.
    std::thread server(serve, pair.peer);
    const bruk::object<bruk::socket> s(pair.client.release());
    netbuf first;
    EXPECT_TRUE(bruk::ssl_connect_if_supported(10, s, first));
    EXPECT_FALSE(s->nonblocking);
    EXPECT_FALSE(descriptor_nonblocking(s->fd));
    EXPECT_TRUE(s->ssl_handshake_done());

    // The greeting may already have come in with the end of the handshake. If first holds both
    // bytes, the count is 0 and nothing more is read; if it is empty, two bytes are read.
    const std::string greeting = first.to_string() + read_plain(*s.get(), 2 - first.size());
    EXPECT_EQ(greeting, "hi");
    const netbuf ping = netbuf::from_string("ping");
    EXPECT_TRUE(s->send(&ping, static_cast<uint32_t>(bruk::network_chunk), false));
    EXPECT_EQ(read_plain(*s.get(), 4), "gnip");
    server.join();

    // Enabling TLS on a socket that already has the filter must throw.
    EXPECT_EQ(failure_text([&] { bruk::xyssl_enable_on_socket(*s.get(), bruk::object<bruk::xyssl_ctx>(new bruk::xyssl_ctx), false); }),
              "xyssl_enable_on_socket");
}

TEST(SocketTls, WaitWithoutFilterFails)
{
    connected_pair pair;
    netbuf buffer;
    EXPECT_EQ(failure_text([&] { pair.client->wait_for_ssl_handshake(1, buffer); }),
              ":Error in 'wait_for_ssl_handshake'");
}

struct failed_wait_case {
    const char* name;
    bool peer_closes;
    bool start_nonblocking;
    // The silent rows pass 0, because that peer would never end the wait itself.
    long timeout;
};

class FailedHandshakeWait : public ::testing::TestWithParam<failed_wait_case> {};

TEST_P(FailedHandshakeWait, FailsAndRestoresTheBlockingMode)
{
    const failed_wait_case& c = GetParam();
    connected_pair pair;
    if (c.peer_closes)
        pair.close_peer();
    // The mode is set before the wait, which must put back this value and not simply switch to
    // blocking.
    pair.client->set_nonblocking(c.start_nonblocking);
    const bruk::object<bruk::xyssl_ctx> ctx(new bruk::xyssl_ctx);
    bruk::xyssl_enable_on_socket(*pair.client, ctx, false);
    netbuf buffer;
    EXPECT_EQ(failure_text([&] { pair.client->wait_for_ssl_handshake(c.timeout, buffer); }),
              ":Error in 'wait_for_ssl_handshake'");
    EXPECT_EQ(pair.client->nonblocking, c.start_nonblocking);
    EXPECT_EQ(descriptor_nonblocking(pair.client->fd), c.start_nonblocking);
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, FailedHandshakeWait,
                         ::testing::Values(failed_wait_case{"peer_closes", true, false, 10},
                                           failed_wait_case{"silent_peer", false, false, 0},
                                           failed_wait_case{"silent_peer_nonblocking", false, true, 0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
