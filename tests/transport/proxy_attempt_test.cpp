// The proxy attempts, which only a settings map naming a web proxy produces:
// the selector's "httpt-proxy" and "https-proxy" through a real squid that
// wants the preset account, each carrying the multiplexer's handshake and a
// channel's echo to the Python peer.
#include "live_support.h"
#include "support/proxy_peers.h"
#include "support/scripted_proxy.h"
#include "transport/bruk_autotransport.h"
#include "transport/bruk_rptmux.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace transport_test;

// The type string does several jobs: it is the forced attempt, the name get_next must report, the
// type it must remember, and the start of the grid name. tls_on_443 marks the case that needs a
// TLS front on port 443.
struct proxy_case {
    const char* name;
    const char* type;
    bool tls_on_443;
};

class ProxyAttempt : public ::testing::TestWithParam<proxy_case> {};

TEST_P(ProxyAttempt, CarriesTheHandshakeAndAnEcho)
{
    const proxy_case& c = GetParam();
    if (c.tls_on_443 && !private_network())
        GTEST_SKIP() << "needs a private network namespace (root) to listen on port 443";
    const auto peer = start_peer(std::string(c.type) + " Grid");
    // Stays empty for the tunnel case. When filled, the relay's constructor returns only once
    // socat accepts connections, so the front is ready before the selector makes its attempt.
    std::optional<relay> front;
    if (c.tls_on_443)
        front.emplace(443, peer->port, true);
    const auth_test::proxy_process proxy(auth_test::proxy_kind::squid_basic);
    const std::string target = "127.0.0.1:" + std::to_string(peer->port);
    const std::string proxy_address = "127.0.0.1:" + std::to_string(proxy.port());
    std::string remembered;
    // The target and the tunnel port are both the peer's own port, and force narrows the list to
    // the one type under test. The selector keeps hold of remembered and writes to it later, so
    // the string must outlive the selector.
    bruk::AutoTransport selector({{"connect", target},
                                  {"original", target},
                                  {"httpt_port", std::to_string(peer->port)},
                                  {"https", ""},
                                  {"http_proxy", proxy_address},
                                  {"http_proxy_user", auth_test::good_user},
                                  {"http_proxy_password", auth_test::good_password},
                                  {"force", c.type}},
                                 remembered);
    const bruk::object<mux_test::stream_sink> events(new mux_test::stream_sink);
    // The multiplexer comes before the transport because get_next takes it as the transport's
    // sink. Its own events go on to the stream_sink, where the echo is read back.
    const bruk::object<bruk::rptMux> mux(
        new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events), target, target, "", "", xstd::per_user));
    std::string name;
    bruk::AutoTransport::settings_map reproduce;
    // With true for one-shot mode a failed attempt comes back as an empty transport instead of
    // moving on to another, so the next check has to stop the test before the transport is used.
    const bruk::object<rptTransport> transport =
        selector.get_next(bruk::object<rptTransportSink>(mux), true, 10, &name, nullptr, &reproduce);
    ASSERT_FALSE(transport.empty());
    EXPECT_EQ(name, c.type);
    // The map must hold exactly these four settings: connect, original, httpt_port and https are
    // not repeated in it.
    EXPECT_EQ(reproduce, (bruk::AutoTransport::settings_map{{"force", c.type},
                                                            {"http_proxy", proxy_address},
                                                            {"http_proxy_password", auth_test::good_password},
                                                            {"http_proxy_user", auth_test::good_user}}));
    EXPECT_EQ(bruk::AutoTransport::cmd::unpack(remembered).type, c.type);
    try {
        mux->start_and_wait(transport, 10);
        const long long channel = mux->open_channel("chat", true);
        mux->send(channel, netbuf::from_string("through the web proxy"), false);
        // The echo arrives on its own time, so the check is repeated. It compares the whole
        // stream, so a partial echo keeps it waiting and surplus data never matches.
        EXPECT_TRUE(net_test::wait_until([&] { return events->stream(channel) == "through the web proxy"; }));
    } catch (const bruk::exception& e) {
        ADD_FAILURE() << e.description();
    }
    // Outside the try block, so that the multiplexer is also shut down after a bruk::exception has
    // been recorded as a failure.
    mux->disconnect();
}

// A web proxy that drips its answers holds neither proxy attempt past its
// time-out: each ends before its answer is whole (over twenty seconds of
// drip against a time-out of two), and the next attempt of the list is
// tried.
TEST(ProxyAttempts, DrippingProxyCostsEachAttemptItsTimeOut)
{
    const auto peer = start_peer("Drip Grid");
    // The padding sets how long the drip lasts: 17 bytes of status line, 409 of X-Pad, 19 of
    // Content-Length and 2 for the blank line make 447 bytes, which at 50 ms each take about 22
    // seconds. One copy is queued for each proxy attempt.
    const std::string padded = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(400, 'p') + "\r\nContent-Length: 0\r\n\r\n";
    auth_test::scripted_proxy proxy({padded, padded}, {auth_test::drip::part::answer, 50});
    const std::string target = "127.0.0.1:" + std::to_string(peer->port);
    std::string remembered;
    bruk::AutoTransport selector({{"connect", target},
                                  {"original", target},
                                  {"httpt_port", std::to_string(peer->port)},
                                  {"https", ""},
                                  {"http_proxy", "127.0.0.1:" + std::to_string(proxy.port())},
                                  {"force", "httpt-proxy https-proxy direct"}},
                                 remembered);
    const bruk::object<mux_test::stream_sink> events(new mux_test::stream_sink);
    const bruk::object<bruk::rptMux> mux(
        new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events), target, target, "", "", xstd::per_user));
    constexpr long timeout = 2;
    std::string name;
    // Here one-shot mode is off, so this single call works through the forced list itself: two
    // time-outs, then the direct connection.
    const bruk::object<rptTransport> transport =
        selector.get_next(bruk::object<rptTransportSink>(mux), false, timeout, &name, nullptr, nullptr);
    EXPECT_EQ(name, "direct");
    // Shows that both attempts ended while their answers were still dripping, not because a
    // complete answer was turned down.
    EXPECT_EQ(proxy.dripped_whole(), 0);
    const auto heads = proxy.heads();
    // An assertion, since both elements are indexed below. Searching backwards from position 0 can
    // only match at the start, so each check is a test of the request's first words.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].second.rfind("GET http://", 0), 0u) << heads[0].second;
    EXPECT_EQ(heads[1].second.rfind("CONNECT ", 0), 0u) << heads[1].second;
    // The multiplexer was never started on this transport, so the test closes the transport
    // itself.
    transport->disconnect();
}

INSTANTIATE_TEST_SUITE_P(Types, ProxyAttempt,
                         ::testing::Values(proxy_case{"Tunnel", "httpt-proxy", false},
                                           proxy_case{"Connect", "https-proxy", true}),
                         [](const ::testing::TestParamInfo<proxy_case>& param_info) {
                             // GoogleTest allows no hyphens in a test name, so each case has a
                             // name apart from its type.
                             return std::string(param_info.param.name);
                         });

}  // namespace
