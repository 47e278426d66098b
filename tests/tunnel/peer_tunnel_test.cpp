// The multiplexer's session carried by the tunnel through the Python peer's
// "/webaccess/" front: a bulk echo over many legs, and the front's faults.
#include "support/peer_process.h"
#include "tunnel_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tunnel_test;
using net_test::wait_until;

// Runs a multiplexer connection through the tunnel to a Python peer process and judges it from two
// sides: the bytes echoed to the client, and the event lines the peer prints about its legs. Each
// test starts its own peer and picks fields out of those lines with word(). Tests that look for
// leftovers call warm_up() first, take the baseline while the peer is already running, and compare
// once the block holding the connection has closed. The certificate is made on first use and
// shared by all peers here.
const mux_test::certificate& peer_certificate()
{
    static const mux_test::certificate made = mux_test::make_certificate("tunnel-peer");
    return made;
}

// The caller owns the peer. Tests declare it before the connection, so it is destroyed after the
// connection that talks to it.
std::unique_ptr<test_support::peer_process> start_peer(const std::string& grid,
                                                       const std::vector<std::string>& switches)
{
    return std::make_unique<test_support::peer_process>(
        test_support::peer_script("muxv2_peer.py"), peer_certificate().cert_path, peer_certificate().key_path, grid,
        switches);
}

// The value of key=... in a peer event line.
std::string word(const std::string& line, const std::string& key)
{
    // The leading space keeps a key from matching the tail of a longer one: "length" is not found
    // in "x-length=5".
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    // Skips the space, the key and the '='. In "leg method=GET length=9", " method=" is found at
    // 3, so the value starts at 3 + 6 + 2 = 11 and ends before the space at 14. For the last key
    // the second find gives npos, and the huge count makes substr take the rest.
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// The multiplexer's timers and the first poll thread outlive a connection:
// start them once before any baseline is taken.
void warm_up()
{
    // The static runs the lambda once per process. Later calls only check the stored result, so a
    // failed warm-up fails each test that calls this.
    static const bool done = [] {
        const auto peer = start_peer("Tunnel Warm Grid", {});
        const tunnel_connection warm(peer->port, "warm.tunnel.example");
        return warm.outcome == "connected";
    }();
    EXPECT_TRUE(done);
}

TEST(PeerTunnel, FiveMegabytesEchoByteExactOverManyGetLegs)
{
    warm_up();
    const auto peer = start_peer("Tunnel Echo Grid", {"--echo", "--tunnel-get-length", "200000"});
    // Taken with the peer up, since the peer still runs at the comparison below. The inner block
    // destroys the connection in between.
    const auto baseline = resource_baseline();
    {
        tunnel_connection live(peer->port, "echo.tunnel.example");
        ASSERT_EQ(live.outcome, "connected");
        const std::vector<std::string> sent = messages(40, 131072, 7);
        EXPECT_TRUE(live.echo(sent) == joined(sent));
    }
    EXPECT_TRUE(baseline.restored(settle_ms)) << baseline.change();
    int gets = 0;
    int posts = 0;
    // The space after "leg" keeps out the "leg-line" and "leg-fault" events.
    for (const std::string& line : peer->lines_starting("leg ")) {
        if (word(line, "method") == "GET") {
            ++gets;
            continue;
        }
        ++posts;
        const int length = std::stoi(word(line, "length"));
        EXPECT_GE(length, 500000) << line;
        EXPECT_LE(length, 999999) << line;
    }
    // 40 messages of 131,072 bytes make 5,242,880 bytes. Divided by 200,000 that needs more than
    // 26 GET bodies, and divided by 999,999 more than 5 POST bodies, hence at least 6.
    EXPECT_GE(gets, 26) << "5 MB downstream in 200,000-byte GET bodies";
    EXPECT_GE(posts, 6) << "5 MB upstream in POST bodies below 1,000,000 bytes";
}

TEST(PeerTunnel, HeadsReachTheFrontInTheirOrder)
{
    const auto peer = start_peer("Tunnel Head Grid", {});
    const tunnel_connection live(peer->port, "head.tunnel.example");
    ASSERT_EQ(live.outcome, "connected");
    // The peer writes spaces inside a text as %20, so a whole header line stays one word for
    // word().
    const std::string host = "Host:%20" + loopback(peer->port);
    std::vector<std::string> get_fields;
    std::vector<std::string> post_fields;
    for (const std::string& line : peer->lines_starting("leg-line ")) {
        const std::string text = word(line, "text");
        // Leg 1 is the GET and leg 2 the POST. Cutting at the colon leaves the field name; the
        // start line is checked and erased below, so that the lists compare names only.
        if (word(line, "leg") == "1")
            get_fields.push_back(text.substr(0, text.find(':')));
        if (word(line, "leg") == "2")
            post_fields.push_back(text.substr(0, text.find(':')));
    }
    ASSERT_FALSE(get_fields.empty());
    EXPECT_EQ(get_fields[0].rfind("GET%20/webaccess/", 0), 0u) << get_fields[0];
    get_fields.erase(get_fields.begin());
    EXPECT_EQ(get_fields, (std::vector<std::string>{"Connection", "Host", "User-Agent"}));
    ASSERT_FALSE(post_fields.empty());
    EXPECT_EQ(post_fields[0].rfind("POST%20/webaccess/", 0), 0u) << post_fields[0];
    post_fields.erase(post_fields.begin());
    EXPECT_EQ(post_fields, (std::vector<std::string>{"Cache-Control", "Connection", "Content-Length", "Content-Type",
                                                     "Host", "User-Agent"}));
    // The space after "leg=1" keeps leg 10 and later ones from matching.
    EXPECT_FALSE(peer->wait_line("leg-line", {"leg=1 ", host}).empty());
    EXPECT_FALSE(peer->wait_line("leg ", {"leg=1 ", "port=" + std::to_string(peer->port)}).empty());
}

// A failed handshake ends the checks after connect. Both bulk outcomes connect and then echo too
// few bytes; they differ in whether a break is reported (one) or not (none).
enum class expect { handshake_fails, echo_ok, breaks_on_bulk, stalls_on_bulk };

// The name also becomes part of the grid name, the host name and the gtest name, so it must be
// unique and hold only letters, digits and underscores.
struct front_fault_case {
    const char* name;
    std::vector<std::string> switches;
    expect outcome;
    // After the echo, the peer ends the first POST leg early: a second echo
    // must go through the POST leg that replaces it.
    bool second_post_leg;
};

// The test adds "--echo" to each row. The two drip rows differ only in their interval, which
// decides between a working echo and a failed handshake.
const front_fault_case front_fault_cases[] = {
    {"early_get_close", {"--tunnel-close-get", "1000"}, expect::handshake_fails, false},
    {"no_get_length", {"--tunnel-no-length"}, expect::echo_ok, false},
    {"small_get_length", {"--tunnel-get-length", "3000"}, expect::echo_ok, false},
    {"early_post_close", {"--tunnel-close-post", "20000"}, expect::echo_ok, true},
    {"post_answered_500", {"--tunnel-post-status", "500"}, expect::breaks_on_bulk, false},
    {"post_never_answered", {"--tunnel-stall-post"}, expect::stalls_on_bulk, false},
    {"empty_gets_first", {"--tunnel-empty-gets", "3"}, expect::echo_ok, false},
    {"heads_dripped_in_time", {"--tunnel-drip", "head", "--tunnel-drip-interval", "0.005"}, expect::echo_ok, false},
    {"heads_dripped_too_slowly", {"--tunnel-drip", "head", "--tunnel-drip-interval", "1"}, expect::handshake_fails,
     false},
};

// Reads the peer's lines afresh on each call, so it can be polled until a new leg shows up.
int post_legs(test_support::peer_process& peer)
{
    int count = 0;
    for (const std::string& line : peer.lines_starting("leg "))
        count += word(line, "method") == "POST";
    return count;
}

class FrontFault : public ::testing::TestWithParam<front_fault_case> {};

TEST_P(FrontFault, TunnelBehavesSoundly)
{
    const front_fault_case& c = GetParam();
    warm_up();
    std::vector<std::string> switches = c.switches;
    switches.push_back("--echo");
    const auto peer = start_peer(std::string("Tunnel Fault Grid ") + c.name, switches);
    const auto baseline = resource_baseline();
    {
        tunnel_connection live(peer->port, std::string(c.name) + ".tunnel.example", "", {}, 5);
        if (c.outcome == expect::handshake_fails) {
            EXPECT_NE(live.outcome, "connected");
        } else {
            ASSERT_EQ(live.outcome, "connected");
        }
        if (c.outcome == expect::echo_ok) {
            // 200,000 bytes are ten times the 20,000 after which early_post_close ends its leg,
            // and need at least 67 GET bodies in the row with 3,000-byte answers.
            const std::vector<std::string> sent = messages(20, 10000, 3);
            EXPECT_TRUE(live.echo(sent) == joined(sent));
        }
        if (c.second_post_leg) {
            // First the fault, then the replacement leg: without both waits the second echo could
            // start while the first POST leg is still in use.
            ASSERT_FALSE(peer->wait_line("leg-fault", {"name=close-post"}).empty());
            ASSERT_TRUE(wait_until([&] { return post_legs(*peer) >= 2; }, 10000));
            const std::vector<std::string> sent = messages(20, 10000, 4);
            EXPECT_TRUE(live.echo(sent) == joined(sent));
        }
        if (c.outcome == expect::echo_ok) {
            // The count is read under the global lock, and the scope drops the lock before any
            // further echo or wait.
            bruk::global_lock guard;
            EXPECT_EQ(live.events->broken_count, 0);
        }
        if (c.outcome == expect::breaks_on_bulk || c.outcome == expect::stalls_on_bulk) {
            // More than one POST leg can carry, so a second leg is needed.
            const std::vector<std::string> sent = messages(12, 100000, 5);
            // 12 * 100,000 = 1,200,000 bytes exceed the 999,999 that one POST leg announces at
            // most. The echo cannot complete, so it gets a short limit.
            const std::string back = live.echo(sent, 1500);
            EXPECT_LT(back.size(), joined(sent).size());
            // Locks anew for each reading. Holding the lock across wait_until would block a
            // callback that needs it to report the break.
            const auto broken = [&live] {
                bruk::global_lock guard;
                return live.events->broken_count;
            };
            // The refused POST leg is seen on a transport thread, which a
            // loaded machine may run after the echo gave up waiting.
            if (c.outcome == expect::breaks_on_bulk)
                wait_until([&broken] { return broken() > 0; }, 20000);
            // The result of the wait is not checked, because this line decides: a refused POST
            // breaks the connection exactly once, an unanswered one not at all.
            EXPECT_EQ(broken(), c.outcome == expect::breaks_on_bulk ? 1 : 0);
        }
    }
    EXPECT_TRUE(baseline.restored(settle_ms)) << baseline.change();
}

INSTANTIATE_TEST_SUITE_P(Switches, FrontFault, ::testing::ValuesIn(front_fault_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
