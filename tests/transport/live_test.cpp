// The driver's connect against the Python peer on loopback: each kind of
// attempt carrying a byte-exact echo, and a black-holed port that costs one
// time-out before the next attempt succeeds.
#include "live_support.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

using namespace transport_test;

test_support::process_result drive(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{BRUKDRV_PATH, "connect"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run_process(argv);
}

std::string loopback(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Port 443 is only ours in a private network namespace.
#define REQUIRE_PRIVATE_NETWORK()                                                         \
    if (!private_network())                                                               \
    GTEST_SKIP() << "needs a private network namespace (root) to listen on port 443"

TEST(LiveConnect, DirectCarriesTheEcho)
{
    const auto peer = start_peer("Direct Grid");
    const auto result = drive({loopback(peer->port), "--open", "chat:tls", "--open", "plain", "--echo", "3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected direct\necho ok 3\nbroken\n");
}

TEST(LiveConnect, ClosedDirectPortFallsBackToTlsOn443)
{
    REQUIRE_PRIVATE_NETWORK();
    const auto peer = start_peer("Tls Front Grid");
    const relay front(443, peer->port, true);
    const uint16_t closed = net_test::closed_port();
    const auto result = drive({loopback(closed), "--httpt-port", std::to_string(closed), "--open", "chat:tls",
                               "--echo", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected https-direct\necho ok 2\nbroken\n");
}

TEST(LiveConnect, BlackHoledPortCostsOneTimeOut)
{
    REQUIRE_PRIVATE_NETWORK();
    const auto peer = start_peer("Black Hole Grid");
    const relay front(443, peer->port, true);
    const black_hole hole;
    const auto started = std::chrono::steady_clock::now();
    const auto result = drive({loopback(hole.port()), "--httpt-port", std::to_string(hole.port()), "--open",
                               "chat:tls", "--echo", "1"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected https-direct\necho ok 1\nbroken\n");
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST(LiveConnect, ClosedDirectAndTlsPortsFallBackToTheTunnel)
{
    REQUIRE_PRIVATE_NETWORK();
    const auto peer = start_peer("Tunnel Grid");
    const relay web(80, peer->port, false);
    const uint16_t closed = net_test::closed_port();
    const auto result = drive({loopback(closed), "--httpt-port", std::to_string(closed), "--open", "chat:tls",
                               "--open", "plain", "--echo", "3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected httpt-direct\necho ok 3\nbroken\n");
}

TEST(LiveConnect, TunnelOnTheTunnelPort)
{
    const auto peer = start_peer("Tunnel Port Grid");
    const auto result = drive({loopback(peer->port), "--force", "httpt-direct", "--httpt-port",
                               std::to_string(peer->port), "--open", "chat:tls", "--echo", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected httpt-direct\necho ok 2\nbroken\n");
}

TEST(LiveConnect, NothingListeningFails)
{
    const uint16_t closed = net_test::closed_port();
    const auto result = drive({loopback(closed), "--force", "direct", "--timeout", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Could not find any working transport"), std::string::npos);
}

TEST(LiveConnect, ServerEventsArePrintedWithoutEcho)
{
    const std::string script = home_dir() + "/events.script";
    std::ofstream(script) << "wait-connection\nwait-keys\nwait-open chat\nsend 2 68656c6c6f\n"
                             "channel-error 2 bad thing\nchannel-closed 2\nwait 0.2\nclose\n";
    const auto peer = start_peer("Watch Grid", {"--script", script});
    const auto result = drive({loopback(peer->port), "--open", "chat:tls", "--timeout", "10"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected direct\ndata 2 68656c6c6f\nchannel-error 2 bad thing\nchannel-closed 2\nbroken\n");
}

}  // namespace
