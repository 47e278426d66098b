// The tunnel through real web proxies on loopback (squid with Basic, Digest
// and NTLM, tinyproxy with Basic): the HTTP mode to the peer's front and the
// CONNECT mode with TLS to an echo server, each carrying a byte-exact echo;
// a wrong password and the log lines.
#include "base/xstd-text-b64.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/peer_process.h"
#include "support/proxy_peers.h"
#include "tunnel_fixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

namespace {

using namespace tunnel_test;
using auth_test::proxy_kind;
using net_test::wait_until;

// Repeats each test for every listed proxy kind, carrying traffic either as HTTP requests to the
// Python peer's front or through CONNECT to a TLS echo server. Proxies are shared between tests,
// while peers, echo servers and password accounts belong to one test. The account supplies
// scripted passwords and records the retry flag of each request, which shows how often the tunnel
// asked and why. The tests that check for leaked credentials start the log capture first, so it
// covers the whole exchange.
const mux_test::certificate& certificate()
{
    static const mux_test::certificate made = mux_test::make_certificate("tunnel-proxy");
    return made;
}

// The kit's TLS echo server, echoing until the client closes.
class tls_echo_process : public test_support::child_process {
public:
    // The base is constructed before the members, so the child process exists by the time
    // wait_listening() is called for the port.
    tls_echo_process()
        : child_process({"/usr/bin/python3", "-B", std::string(TEST_SOURCE_DIR) + "/support/tls_echo.py",
                         certificate().cert_path, certificate().key_path}),
          port(wait_listening())
    {
    }

    const int port;
};

class ProxyTunnel : public ::testing::TestWithParam<proxy_kind> {
protected:
    // One proxy per kind for the whole suite: starting squid costs seconds.
    static auth_test::proxy_process& proxy()
    {
        // Keyed by the test's parameter, so proxy() works only inside a running parameterized
        // test. The processes stay until the static map is destroyed at program exit.
        static std::map<proxy_kind, std::unique_ptr<auth_test::proxy_process>> running;
        auto& slot = running[GetParam()];
        if (!slot)
            slot = std::make_unique<auth_test::proxy_process>(GetParam());
        return *slot;
    }
    void TearDown() override
    {
        // The proxy is shared, so its log can also hold lines from earlier tests of the same kind.
        // If the test failed before using the proxy, this call starts it.
        if (HasFailure())
            std::cout << "proxy log:\n" << proxy().logs() << std::endl;
    }
    // Passwords are handed out in the order given, so a wrong one placed first provokes a second
    // request.
    static bruk::object<fixed_account> account(std::vector<std::string> passwords)
    {
        return bruk::object<fixed_account>(new fixed_account(auth_test::good_user, std::move(passwords)));
    }
    // No line names the password or carries the Basic token.
    static void expect_no_credentials(const test_support::log_capture& log)
    {
        // Basic credentials are the base64 form of "user:password". A search for the plain
        // password would not find them, so both forms are looked for.
        const std::string token =
            xstd::encode_base64(std::string(auth_test::good_user) + ":" + auth_test::good_password, xstd::base64_encoding)
                .to_string();
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(auth_test::good_password), std::string::npos) << line;
            EXPECT_EQ(line.find(token), std::string::npos) << line;
        }
    }
};

TEST_P(ProxyTunnel, HttpModeCarriesTheSessionToThePeer)
{
    const test_support::log_capture log;
    test_support::peer_process peer(test_support::peer_script("muxv2_peer.py"), certificate().cert_path,
                                    certificate().key_path, "Proxy Tunnel Grid",
                                    {"--echo", "--tunnel-get-length", "100000"});
    const auto provider = account({auth_test::good_password});
    tunnel_connection live(peer.port, "proxy.tunnel.example", loopback(proxy().port()),
                           bruk::object<bruk::httpt_password>(provider), 10);
    ASSERT_EQ(live.outcome, "connected");
    // 1,200,000 bytes need at least 12 GET bodies of 100,000 bytes and more than one POST leg, so
    // the proxy has to pass many requests, not just the first pair.
    const std::vector<std::string> sent = messages(12, 100000, 11);
    EXPECT_TRUE(live.echo(sent) == joined(sent));
    // The peer's own record shows that the legs reached its front.
    EXPECT_FALSE(peer.lines_starting("leg-line").empty());
    // However many legs pass the proxy, the account may be asked only once: later legs must reuse
    // the password.
    EXPECT_LE(provider->calls().size(), 1u);
    expect_no_credentials(log);
}

TEST_P(ProxyTunnel, ConnectModeRunsTlsToTheEchoServer)
{
    const test_support::log_capture log;
    const tls_echo_process echo;
    tunnel_pair pair(0, bruk::object<bruk::httpt_password>(account({auth_test::good_password})));
    pair.tunnel->cconnect(10, loopback(proxy().port()), loopback(echo.port));
    const std::string sent = joined(messages(5, 100000, 13));
    pair.tunnel->send(netbuf::from_string(sent));
    // Waits for the size alone and compares the content afterwards, so the 500,000 bytes are not
    // compared at each poll.
    EXPECT_TRUE(wait_until([&] { return pair.sink->stream().size() >= sent.size(); }, 10000));
    EXPECT_TRUE(pair.sink->stream() == sent);
    pair.tunnel->disconnect();
    // The tunnel came up, so its disconnect reports one break, and does so before returning, since
    // nothing waits here.
    EXPECT_EQ(pair.sink->broken_calls(), 1);
    expect_no_credentials(log);
}

TEST_P(ProxyTunnel, WrongPasswordAsksAgainWithTheRetryFlag)
{
    // The fake NTLM helper accepts every password.
    if (GetParam() == proxy_kind::squid_ntlm)
        GTEST_SKIP() << "every NTLM password passes the fake helper";
    const test_support::peer_process peer(test_support::peer_script("muxv2_peer.py"), certificate().cert_path,
                                          certificate().key_path, "Proxy Retry Grid", {"--echo"});
    const auto provider = account({"wrong", auth_test::good_password});
    tunnel_connection live(peer.port, "retry.tunnel.example", loopback(proxy().port()),
                           bruk::object<bruk::httpt_password>(provider), 10);
    const std::vector<bool> calls = provider->calls();
    if (GetParam() == proxy_kind::tinyproxy_basic) {
        // tinyproxy refuses with 401, which ends the attempt.
        EXPECT_EQ(live.outcome, bruk::httpt_connect_e);
        // A single false means one first request and no retry, so the good password in second
        // place is never asked for.
        EXPECT_EQ(calls, std::vector<bool>{false});
        return;
    }
    ASSERT_EQ(live.outcome, "connected");
    // The first request carries false; the true comes after the proxy has refused "wrong".
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
}

std::string proxy_name(const ::testing::TestParamInfo<proxy_kind>& kind)
{
    // Indexed by the enum's value, so the order must match the declaration of proxy_kind, and a
    // new kind needs a name here before it joins the list below.
    static const char* const names[] = {"squid_basic", "squid_digest", "squid_ntlm", "tinyproxy_basic"};
    return names[static_cast<int>(kind.param)];
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTunnel,
                         ::testing::Values(proxy_kind::squid_basic, proxy_kind::squid_digest, proxy_kind::squid_ntlm,
                                           proxy_kind::tinyproxy_basic),
                         proxy_name);

}  // namespace
