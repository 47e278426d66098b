// The driver's connect against the Python peer on loopback: each kind of
// attempt carrying a byte-exact echo, a black-holed port that costs one
// time-out before the next attempt succeeds, and the events a server sends.
#include "live_support.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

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

enum class front { none, tls_on_443, web_on_80 };
enum class destination { peer, closed, black_hole };

// The target's port is also the tunnel port, as an application sets it.
struct route_case {
    const char* name;
    front in_front;
    destination target;
    const char* force;
    int echo;
    const char* connected;
};

class Route : public ::testing::TestWithParam<route_case> {};

TEST_P(Route, CarriesAByteExactEcho)
{
    const route_case& c = GetParam();
    // Ports 443 and 80 are only ours in a private network namespace.
    if (c.in_front != front::none && !private_network())
        GTEST_SKIP() << "needs a private network namespace (root) to listen on port 443 or 80";
    const auto peer = start_peer(std::string(c.name) + " Grid");
    std::optional<relay> relayed;
    if (c.in_front == front::tls_on_443)
        relayed.emplace(443, peer->port, true);
    if (c.in_front == front::web_on_80)
        relayed.emplace(80, peer->port, false);
    std::optional<black_hole> hole;
    uint16_t port = peer->port;
    if (c.target == destination::closed)
        port = net_test::closed_port();
    if (c.target == destination::black_hole)
        port = hole.emplace().port();
    std::vector<std::string> arguments{loopback(port), "--httpt-port", std::to_string(port), "--open", "chat:tls",
                                       "--open", "plain", "--echo", std::to_string(c.echo)};
    if (*c.force) {
        arguments.push_back("--force");
        arguments.push_back(c.force);
    }
    const auto result = drive(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected " + std::string(c.connected) + "\necho ok " + std::to_string(c.echo) + "\nbroken\n");
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, Route,
    ::testing::Values(route_case{"Direct", front::none, destination::peer, "", 3, "direct"},
                      route_case{"TlsOn443", front::tls_on_443, destination::closed, "", 2, "https-direct"},
                      route_case{"BlackHoleThenTls", front::tls_on_443, destination::black_hole, "", 1, "https-direct"},
                      route_case{"TunnelOn80", front::web_on_80, destination::closed, "", 3, "httpt-direct"},
                      route_case{"TunnelOnTheTunnelPort", front::none, destination::peer, "httpt-direct", 2,
                                 "httpt-direct"}),
    [](const ::testing::TestParamInfo<route_case>& param_info) { return std::string(param_info.param.name); });

struct drip_case {
    const char* name;
    const char* part;
    const char* interval;
    const char* force;
    long timeout;
    const char* connected;
};

// A tunnel server that drips its answers holds the tunnel attempt no longer
// than its time-out, and the next attempt of the list is tried; dripped fast
// enough, the tunnel still connects. An answer dripped a byte a second is
// whole only after half a minute or more: an attempt that waited for it
// would connect through the tunnel, not directly.
class DrippingFront : public ::testing::TestWithParam<drip_case> {};

TEST_P(DrippingFront, EachAttemptEndsWithinItsTimeOut)
{
    const drip_case& c = GetParam();
    const auto peer = start_peer(std::string(c.name) + " Grid",
                                 {"--echo", "--tunnel-drip", c.part, "--tunnel-drip-interval", c.interval});
    const auto result = drive({loopback(peer->port), "--httpt-port", std::to_string(peer->port), "--force", c.force,
                               "--timeout", std::to_string(c.timeout), "--open", "chat:tls", "--echo", "1"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "connected " + std::string(c.connected) + "\necho ok 1\nbroken\n");
}

INSTANTIATE_TEST_SUITE_P(
    Drips, DrippingFront,
    ::testing::Values(drip_case{"HeadByteASecond", "head", "1", "httpt-direct,direct", 2, "direct"},
                      drip_case{"BodyByteASecond", "body", "1", "httpt-direct,direct", 2, "direct"},
                      drip_case{"HeadInTime", "head", "0.005", "httpt-direct", 10, "httpt-direct"}),
    [](const ::testing::TestParamInfo<drip_case>& param_info) { return std::string(param_info.param.name); });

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
