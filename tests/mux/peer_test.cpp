// End to end against the Python MUXV2 peer over TCP on loopback: handshake,
// pinned certificate, key exchange, echo through TLS, the peer's fault
// switches, and what the multiplexer remembers from the peer's headers.
#include "base/bruk_thread.h"
#include "live_fixture.h"
#include "transport/bruk_connection_def.h"
#include "transport/bruk_server_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace mux_test;

// Made on the first call and kept for the process, so the PEM a test compares with a stored grid
// file is the one its peer was started with. If openssl fails, the exception leaves the static
// unset and the next caller tries again.
const certificate& main_certificate()
{
    static const certificate made = make_certificate("peer-main");
    return made;
}

const certificate& other_certificate()
{
    static const certificate made = make_certificate("peer-other");
    return made;
}

// The peer gets the main certificate whatever the switches say. The grid name also picks the files
// that grid_file reads back, so the tests here use different names to keep one test's pinned
// certificate and keys out of another's.
std::unique_ptr<test_support::peer_process> start_peer(const std::string& grid,
                                                       const std::vector<std::string>& switches)
{
    return std::make_unique<test_support::peer_process>(
        test_support::peer_script("muxv2_peer.py"), main_certificate().cert_path, main_certificate().key_path, grid, switches);
}

using net_test::wait_until;

// The first poll thread lives for the whole process: start it once, before
// any baseline of descriptors and threads is taken.
void warm_up_poller()
{
    // The initializer runs once; later calls only look at the stored result, so a failed warm-up
    // fails each test that asks for it. The peer is declared before the connection and so outlives
    // it.
    static const bool started = [] {
        const auto peer = start_peer("Warm Up Grid", {});
        const live_connection warm(peer->port, options_for("warm.example"));
        return warm.outcome == "connected";
    }();
    EXPECT_TRUE(started);
}

// A connection that is gone must leave descriptors and threads as they were.
void expect_restored(const net_test::resource_baseline& baseline)
{
    // Threads end and descriptors close a little after the connection object is gone, so the
    // counts get up to 5 seconds to settle. The message reads them again after the wait has given
    // up.
    EXPECT_TRUE(baseline.restored(5000)) << baseline.change();
}

TEST(LivePeer, HandshakePinsTheCertificateAndSettlesTheKeys)
{
    const test_support::log_capture log;
    const auto peer = start_peer("Live Grid", {"--server", "mux 1 s9.example"});
    {
        // The inner scope ends the first connection before its files are read and before the
        // second one starts. The second uses the same configured name and the same grid, which
        // lets it find the keys that the first stored.
        const live_connection first(peer->port, options_for("first.live.example"));
        ASSERT_EQ(first.outcome, "connected");
        EXPECT_TRUE(log.contains("saving server provided certificate"));
        EXPECT_TRUE(log.contains("using server provided connection keys"));
        // Only the host, the last word of the --server value, is expected back.
        EXPECT_EQ(first.mux->get_server(), "s9.example");
        EXPECT_EQ(first.mux->get_connection_def(), "cp_protocol=chat&grid_conf=Live+Grid&grid_id=Live+Grid");
    }
    EXPECT_EQ(file_text(grid_file("Live+Grid", "key_cs")), main_certificate().pem);
    EXPECT_EQ(file_text(grid_file("Live+Grid", "key_ss")), "peer-test-signing-key");
    EXPECT_FALSE(file_text(grid_file("Live+Grid", "key_hash")).empty());
    const live_connection second(peer->port, options_for("first.live.example"));
    ASSERT_EQ(second.outcome, "connected");
    EXPECT_TRUE(log.contains("using cached connection keys"));
    // The peer numbers its connections from 1, so conn=2 is the second one here. Both words must
    // stand in the same event line: the notice has to arrive, and it has to arrive inside TLS.
    EXPECT_FALSE(peer->wait_line("control-out conn=2", {"command=connection-keys-cached", "via=tls"}).empty());
}

TEST(LivePeer, PinnedCertificateRefusesALaterServerCertificate)
{
    // With --alt-from 2 the first connection meets the main certificate, which gets pinned, and
    // the second meets the other one under the same grid name. Nothing else changes between the
    // two attempts.
    const auto peer = std::make_unique<test_support::peer_process>(
        test_support::peer_script("muxv2_peer.py"), main_certificate().cert_path, main_certificate().key_path,
        "Pin Change Grid",
        std::vector<std::string>{"--alt-cert", other_certificate().cert_path, "--alt-key", other_certificate().key_path,
                                 "--alt-from", "2"});
    {
        const live_connection first(peer->port, options_for("pin.example"));
        ASSERT_EQ(first.outcome, "connected");
    }
    warm_up_poller();
    // Taken while the peer is already running and after the warm-up, so whatever those two hold in
    // this process is in the count both before and after. Only what the refused connection leaves
    // behind can make a difference.
    const net_test::resource_baseline baseline;
    {
        const live_connection second(peer->port, options_for("pin.example"));
        EXPECT_EQ(second.outcome, ":Error in 'start_and_wait'");
    }
    // The refused certificate must not have replaced the pinned one on disk, or the next attempt
    // would accept it.
    EXPECT_EQ(file_text(grid_file("Pin+Change+Grid", "key_cs")), main_certificate().pem);
    expect_restored(baseline);
}

TEST(LivePeer, ThousandMessagesEchoByteExactThroughTls)
{
    const auto peer = start_peer("Echo Grid", {"--echo"});
    const live_connection live(peer->port, options_for("echo.example"));
    ASSERT_EQ(live.outcome, "connected");
    const long long channel = live.mux->open_channel("echo", true);
    // A fixed seed gives the same messages on each run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 generator(20261213);
    // Mostly small messages, some near the top: about 27 MB each way.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string sent;
    for (int i = 0; i < 1000; ++i) {
        // The cube pushes most sizes down: 0.5 gives 2^2.5, cut to 5 bytes, and 0.9 gives 2^14.58,
        // about 24 KB. The exponent is never below 0, so no message is empty. The first message is
        // set to exactly 1 MiB so that the top size is certain to occur.
        const size_t size = i == 0 ? 1024 * 1024 : static_cast<size_t>(std::pow(2.0, 20.0 * std::pow(unit(generator), 3.0)));
        std::string message(size, '\0');
        for (char& c : message)
            c = static_cast<char>(generator());
        sent += message;
        // Held for one send and released before the next message is built, so other threads that
        // need the lock can work in between.
        bruk::global_lock guard;
        live.mux->send(channel, netbuf::from_string(message), false);
    }
    // Surplus bytes also end this wait; the comparison after it is what catches them. The limit is
    // a minute because of the amount of data.
    EXPECT_TRUE(wait_until([&] { return live.events->bytes_on(channel) >= sent.size(); }, 60000));
    // A plain truth check, because EXPECT_EQ would print both strings of many megabytes on a
    // failure. It compares the joined stream, so where one message ends and the next begins is not
    // checked.
    EXPECT_TRUE(live.events->stream(channel) == sent);
}

// One way for the peer to misbehave and the log text that must result. The name becomes part of
// the test name, so it has to be unique and made of letters, digits and underscores. Empty
// switches tell the test to build the list itself; log_line needs to be only a part of what is
// logged.
struct fault_case {
    const char* name;
    std::vector<std::string> switches;
    const char* log_line;
};

const fault_case fault_cases[] = {
    {"status_500", {"--status", "500"}, "response is FAILURE"},
    {"no_protocol", {"--no-protocol"}, "response is FAILURE"},
    {"malformed_head", {"--head-fault", "malformed"}, "closing connection: /xstd/http/parse:HTTP header parse error"},
    {"oversized_head", {"--head-fault", "oversized"}, "closing connection: /xstd/http/parse:HTTP header parse error"},
    {"too_many_fields", {"--head-fault", "too-many-fields"}, "closing connection: /xstd/http/parse"},
    {"no_answer", {"--no-answer"}, "handshake failed: :Error in 'start_and_wait'"},
    {"silent_after_head", {"--silent-after-head"}, "SSL handshake timeout"},
    {"close_mid_frame", {"--close-mid-frame"}, "bruk::rptMux::disconnect: disconnect"},
    {"reset", {"--reset"}, "bruk::rptMux::disconnect: disconnect"},
    {"oversized_frame", {"--oversized-frame"}, "closing connection: :Error in 'unpack_pkt'"},
    {"long_varint", {"--long-varint"}, "closing connection: :Error in 'vint_read_front'"},
    {"keys_in_clear", {"--keys-in-clear"}, "cannot update connection keys over insecure link"},
    {"too_many_keys", {}, "refusing 66 connection keys"},
};

class PeerFault : public ::testing::TestWithParam<fault_case> {};

// Each case ends in the same outcome text, so it is the log line that shows the attempt failed for
// the intended reason and not for some other one.
TEST_P(PeerFault, FailsTheAttemptAndLeavesNothingBehind)
{
    std::vector<std::string> switches = GetParam().switches;
    if (GetParam().switches.empty()) {
        // Adds key_extra0 to key_extra63. The expected log line says 66, two more than the entries
        // added here, so changing this count means changing that text as well.
        for (int i = 0; i < 64; ++i)
            switches.push_back("--key-entry=key_extra" + std::to_string(i) + "=v");
    }
    const auto peer = start_peer(std::string("Fault Grid ") + GetParam().name, switches);
    warm_up_poller();
    const net_test::resource_baseline baseline;
    // Capturing starts after the warm-up, so nothing logged by that good connection can satisfy
    // the check below.
    const test_support::log_capture log;
    {
        live_options options = options_for(std::string("fault-") + GetParam().name);
        // Short limits keep the cases where the peer stays silent from holding up the run.
        options.timeout = 1;
        options.timing = {100, 600, 5000};
        const live_connection attempt(peer->port, options);
        EXPECT_EQ(attempt.outcome, ":Error in 'start_and_wait'");
    }
    EXPECT_TRUE(log.contains(GetParam().log_line)) << GetParam().log_line;
    expect_restored(baseline);
}

// Names the cases after the table, for example
// Switches/PeerFault.FailsTheAttemptAndLeavesNothingBehind/reset.
INSTANTIATE_TEST_SUITE_P(Switches, PeerFault, ::testing::ValuesIn(fault_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct delivery_case {
    const char* name;
    const char* switch_name;
};

const delivery_case delivery_cases[] = {{"split_bytes", "--split-bytes"}, {"batch", "--batch"}};

class PeerDelivery : public ::testing::TestWithParam<delivery_case> {};

TEST_P(PeerDelivery, HandshakeAndEchoSurviveTheDeliveryPattern)
{
    const auto peer = start_peer(std::string("Delivery Grid ") + GetParam().name, {"--echo", GetParam().switch_name});
    const live_connection live(peer->port, options_for(std::string("delivery-") + GetParam().name));
    ASSERT_EQ(live.outcome, "connected");
    const long long channel = live.mux->open_channel("echo", true);
    std::string sent;
    for (int i = 0; i < 20; ++i) {
        // Sizes run from 1 byte to 19 * 37 + 1 = 704, 7050 bytes in all, and each message repeats
        // its own letter from a to t. A lost or swapped piece is therefore easy to see in the
        // printed strings.
        const std::string message(static_cast<size_t>(i * 37 + 1), static_cast<char>('a' + i));
        sent += message;
        bruk::global_lock guard;
        live.mux->send(channel, netbuf::from_string(message), false);
    }
    EXPECT_TRUE(wait_until([&] { return live.events->bytes_on(channel) >= sent.size(); }));
    EXPECT_EQ(live.events->stream(channel), sent);
}

INSTANTIATE_TEST_SUITE_P(Patterns, PeerDelivery, ::testing::ValuesIn(delivery_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LivePeer, ClearFramesOnATlsChannelAreDropped)
{
    const test_support::log_capture log;
    const auto peer = start_peer("Clear Frames Grid", {"--echo", "--clear-frames"});
    const live_connection live(peer->port, options_for("clear-frames.example"));
    ASSERT_EQ(live.outcome, "connected");
    // The two channels differ in the flag alone: true asks for TLS, false for plain frames. The
    // plain one shows that clear data does get through where it is allowed.
    const long long secret = live.mux->open_channel("secret", true);
    const long long open = live.mux->open_channel("open", false);
    {
        bruk::global_lock guard;
        live.mux->send(secret, netbuf::from_string("s"), false);
        live.mux->send(open, netbuf::from_string("o"), false);
    }
    EXPECT_TRUE(wait_until([&] { return live.events->bytes_on(open) == 1; }));
    // The drop has to be seen in the log before the count is checked; otherwise a count of 0 might
    // only mean that the frame had not arrived yet.
    EXPECT_TRUE(wait_until([&] { return log.contains("dropping data for TLS channel"); }));
    EXPECT_EQ(live.events->bytes_on(secret), 0u);
}

TEST(LivePeer, GridNameStaysBoundToTheConfiguredAddress)
{
    const test_support::log_capture log;
    {
        const auto peer = start_peer("Bound Grid", {});
        const live_connection first(peer->port, options_for("bound.example"));
        ASSERT_EQ(first.outcome, "connected");
    }
    // This peer shows the same certificate as the first and is reached under the same configured
    // name. Only the grid name differs, so the refusal can come from nothing but the name.
    const auto impostor = start_peer("Impostor Grid", {});
    const live_connection second(impostor->port, options_for("bound.example"));
    EXPECT_EQ(second.outcome, ":Error in 'start_and_wait'");
    // Checked in two parts because the directory between them is not spelled out here. The file
    // name is the configured address in encoded form: bound.example becomes bound%2eexample.
    EXPECT_TRUE(log.contains("remove the file [" + home_dir() + "/"));
    EXPECT_TRUE(log.contains("Grid+of+target/bound%2eexample]"));
}

TEST(LivePeer, GeoreconnectOnlyWhenAllowedAndTheAddressChanged)
{
    const auto peer = start_peer("Geo Grid", {"--public-ip", "10.1.2.3", "--georeconnect", "elsewhere"});
    live_options geo = options_for("geo*.geo.example");
    geo.allow_georeconnect = true;
    {
        const live_connection asked(peer->port, geo);
        EXPECT_EQ(asked.outcome, "georeconnect");
    }
    EXPECT_FALSE(peer->wait_line("head-line conn=1", {"text=Check-Last-Public-Ip:%20?"}).empty());
    // The peer's event lines write a space inside a value as %20, so the words to look for must do
    // the same.
    EXPECT_EQ(bruk::my_saved_ip("geo*.geo.example"), "");
    {
        const test_support::log_capture log;
        const live_connection ignored(peer->port, options_for("geo*.geo.example"));
        EXPECT_EQ(ignored.outcome, "connected");
        EXPECT_TRUE(log.contains("ignoring server's georeconnect suggestion!"));
    }
    EXPECT_EQ(bruk::my_saved_ip("geo*.geo.example"), "10.1.2.3");
    const live_connection settled(peer->port, geo);
    EXPECT_EQ(settled.outcome, "connected");
    EXPECT_FALSE(peer->wait_line("head-line conn=3", {"text=Check-Last-Public-Ip:%2010.1.2.3"}).empty());
}

TEST(LivePeer, PublicAddressMustBeADottedQuad)
{
    const auto peer = start_peer("Loose Ip Grid", {"--public-ip", "10.1.2.3.4"});
    const live_connection live(peer->port, options_for("loose-ip.example"));
    ASSERT_EQ(live.outcome, "connected");
    // Five parts are not an address: the value is dropped, yet the connection itself goes on.
    EXPECT_EQ(bruk::my_saved_ip("loose-ip.example"), "");
}

TEST(LivePeer, AdditionalServersAreRememberedPerService)
{
    const auto peer = start_peer("Additional Grid", {"--additional", "5:chat/a.example b.example"});
    live_options options = options_for("additional.example");
    options.additional = "1:chat/old.example";
    const live_connection live(peer->port, options);
    ASSERT_EQ(live.outcome, "connected");
    EXPECT_FALSE(peer->wait_line("head-line conn=1", {"text=Service:%20chat"}).empty());
    const std::string stored = file_text(home_dir() + "/.config/Kvomar/AutoTransport additional servers.conf");
    // The entry is filed under the configured address and the service, joined by two underscores,
    // and holds the server's text unchanged in place of the configured 1:chat/old.example.
    EXPECT_NE(stored.find("additional.example__chat=5:chat/a.example b.example"), std::string::npos) << stored;
}

}  // namespace
