// The client head, the acceptance of the reply and what channel 0 accepts
// outside TLS, over an in-memory transport.
#include "mux_fixture.h"
#include "transport/bruk_connection_def.h"
#include "transport/bruk_server_memory.h"

#include <gtest/gtest.h>

namespace {

using namespace mux_test;

// Plays the server's side of the opening exchange through a memory pipe and checks the head the
// client writes, the replies it refuses and what it lets through before TLS is up. A session is
// started, given a reply and then frames; a refused reply breaks it and later frames are dropped.
// Control commands are packed by small helpers and wrapped in channel 0 frames. Where a command
// leaves no event, the captured log shows what became of it, so the capture is set up before the
// session.
const certificate& shared_certificate()
{
    static const certificate made = make_certificate("handshake");
    return made;
}

struct reply_case {
    const char* name;
    const char* status_line;
    const char* fields;
};

// A 200 status needs the protocol value too, and its case counts: "muxv2" is refused. The 404 and
// 199 replies carry the right value, so there the status alone decides.
const reply_case refused_replies[] = {
    {"no_protocol", "HTTP/1.1 200 OK", ""},
    {"wrong_protocol", "HTTP/1.1 200 OK", "Protocol: muxv2\r\n"},
    {"status_404", "HTTP/1.1 404 Not Found", "Protocol: MUXV2\r\n"},
    {"status_199", "HTTP/1.1 199 Early", "Protocol: MUXV2\r\n"},
};

class RefusedReply : public ::testing::TestWithParam<reply_case> {};

TEST_P(RefusedReply, FailsTheHandshakeAndDropsWhatFollows)
{
    const test_support::log_capture log;
    memory_session session(std::string("refused-") + GetParam().name);
    session.start();
    {
        // Held, the lock keeps the waiting side from giving up on the server
        // before the later frames come in: those are not delivered either.
        const bruk::global_lock guard;
        // The first frame travels in the same delivery as the refused head, so bytes already read
        // behind the head must be dropped as well.
        session.deliver(reply_head("Refused Grid", shared_certificate().pem, GetParam().status_line,
                                   GetParam().fields) +
                        frame(4, "after"));
        session.deliver(frame(4, "later") + frame(5, "more"));
    }
    // This comes after the guarded block because the waiting side needs the lock before it can
    // give up.
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
    // A timeout ends in the same start_and_wait error, so the log line is what shows that the
    // reply itself was refused.
    EXPECT_TRUE(log.contains("response is FAILURE"));
    EXPECT_EQ(session.events->snapshot(), (std::vector<std::string>{"broken"}));
    EXPECT_EQ(session.pipe->disconnect_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Replies, RefusedReply, ::testing::ValuesIn(refused_replies),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Reply, NoReplyWithinTheTimeoutFailsAndDisconnects)
{
    memory_session session("silent.example");
    // With a timeout of 0 and nothing delivered, the wait runs out by itself.
    session.start(0);
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
    EXPECT_EQ(session.pipe->disconnect_count(), 1);
}

TEST(Reply, UnparsableHeadDisconnects)
{
    memory_session session("malformed.example");
    session.start();
    // The status is fine, but the second line has no colon and is not a header field, so the head
    // cannot be parsed.
    session.deliver("HTTP/1.1 200 OK\r\nProtocol MUXV2\r\n\r\n");
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
    EXPECT_EQ(session.pipe->disconnect_count(), 1);
}

struct head_case {
    const char* name;
    bool allowed;
    const char* target;
    const char* saved_ip;
    const char* additional;
    const char* middle_lines;
};

// The address line appears only when reconnecting is allowed and the target has a wildcard, and
// even then not for "server7*". An address that is unknown or not a dotted quad is sent as "?". A
// service line needs the age and service prefix: "3:chat/a.example" gives "chat", a bare list
// gives none. Separate domains keep a saved address from reaching another case.
const head_case head_cases[] = {
    {"disabled", false, "geo*.h1.example", "", "", ""},
    {"no_wildcard", true, "plain.h2.example", "", "", ""},
    {"server_address", true, "server7*.h3.example", "", "", ""},
    {"wildcard_unknown_ip", true, "geo*.h4.example", "", "", "Check-Last-Public-Ip: ?\r\n"},
    {"wildcard_saved_ip", true, "geo*.h5.example", "10.9.8.7", "", "Check-Last-Public-Ip: 10.9.8.7\r\n"},
    {"wildcard_bad_saved_ip", true, "geo*.h6.example", "10.9.8.7x", "", "Check-Last-Public-Ip: ?\r\n"},
    {"service", false, "s.example", "", "3:chat/a.example", "Service: chat\r\n"},
    {"list_without_service", false, "s.example", "", "a.example b.example", ""},
};

class ClientHead : public ::testing::TestWithParam<head_case> {};

TEST_P(ClientHead, LinesInTheFixedOrder)
{
    const head_case& c = GetParam();
    // An empty string means that the case saves nothing. Saving has to come before the connection
    // starts, because the head carries the address.
    if (*c.saved_ip)
        bruk::save_my_ip(c.target, c.saved_ip);
    // The case's target is passed both as the original and as the current one, so the last two
    // lines of the head name the same host.
    bruk::object<bruk::rptMux> mux(
        new bruk::rptMux(bruk::object<bruk::rptMuxSink>(new recording_sink), c.target, c.target, c.additional, "",
                         xstd::per_user));
    if (c.allowed)
        mux->allow_georeconnect();
    memory_pipe* pipe = new memory_pipe;
    // The handle stays in scope for as long as the raw pointer is used to read back the writes.
    const bruk::object<rptTransport> pipe_handle(pipe);
    // No reply comes and the timeout is 0, so the call must throw; the head has been written by
    // then.
    EXPECT_THROW(mux->start_and_wait(pipe_handle, 0), bruk::exception);
    const std::vector<std::string> writes = pipe->taken();
    ASSERT_FALSE(writes.empty());
    // The middle lines have one fixed place, between Connection-Data and the two target lines.
    // Comparing the whole text also catches an extra or reordered line.
    EXPECT_EQ(writes[0], std::string("MUXV2 / HTTP/1.0\r\nConnection-Data: 1\r\n") + c.middle_lines +
                             "Connection-Target-Original: " + c.target + "\r\nConnection-Target: " + c.target +
                             "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(Heads, ClientHead, ::testing::ValuesIn(head_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct clear_control_case {
    const char* name;
    std::string payload;
    std::vector<std::string> events;
    const char* log_line;
};

// Packs the command name first and the channel number after it. The result is a bare payload that
// still has to be wrapped in a channel 0 frame.
std::string with_id(const std::string& command, long long id)
{
    std::string packed;
    xstd::packet_push(packed, command, id);
    return packed;
}

// The order is name, channel number, text; the sink's event shows the last two, as in "error 3
// gone".
std::string error_for(long long id, const std::string& text)
{
    std::string packed;
    xstd::packet_push(packed, std::string("channel-error"), id, text);
    return packed;
}

std::string pong_with(const std::string& data)
{
    std::string packed;
    xstd::packet_push(packed, std::string("pong"), data);
    return packed;
}

// Channel 2 is opened with the TLS flag, channel 3 without.
const clear_control_case clear_control_cases[] = {
    {"pong_stealth", control("pong-stealth"), {}, "server seems to be still alive"},
    {"pong", pong_with("pp"), {"pong pp"}, ""},
    {"closed_plain_channel", with_id("channel-closed", 3), {"closed 3"}, ""},
    {"error_plain_channel", error_for(3, "gone"), {"error 3 gone"}, ""},
    {"closed_tls_channel", with_id("channel-closed", 2), {}, "ignoring control command [channel-closed]"},
    {"error_tls_channel", error_for(2, "forged"), {}, "ignoring control command [channel-error]"},
    {"unknown", control("surprise"), {}, "ignoring control command [surprise]"},
    {"keys", control("connection-keys-cached"), {"broken"}, "cannot update connection keys over insecure link"},
};

class ClearControl : public ::testing::TestWithParam<clear_control_case> {};

// Outside TLS, closing or failing a channel works only for one opened without the TLS flag; for a
// TLS channel the command is ignored. Unknown commands are ignored too, but one that touches the
// connection keys breaks the connection.
TEST_P(ClearControl, OnlyHarmlessCommandsPass)
{
    const test_support::log_capture log;
    memory_session session(std::string("clear-") + GetParam().name);
    session.start();
    session.deliver(muxv2_reply("Clear Grid", shared_certificate().pem));
    // The order matters: the first channel gets number 2 and the second 3, the numbers used in the
    // table.
    session.mux->open_channel("secret", true);
    session.mux->open_channel("public", false);
    session.deliver(frame(0, GetParam().payload));
    EXPECT_EQ(session.events->snapshot(), GetParam().events);
    // An empty log line means that the case is judged by its events alone.
    if (*GetParam().log_line) {
        EXPECT_TRUE(log.contains(GetParam().log_line));
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, ClearControl, ::testing::ValuesIn(clear_control_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ClearData, DroppedOnTlsChannelsDeliveredOnPlainOnes)
{
    const test_support::log_capture log;
    memory_session session("clear-data.example");
    session.start();
    session.deliver(muxv2_reply("Clear Data Grid", shared_certificate().pem));
    session.mux->open_channel("secret", true);
    session.mux->open_channel("public", false);
    // Both frames come in one delivery, so dropping the first must not cost the second.
    session.deliver(frame(2, "forged") + frame(3, "fine"));
    EXPECT_EQ(session.events->snapshot(), (std::vector<std::string>{"data 3 fine"}));
    EXPECT_TRUE(log.contains("dropping data for TLS channel 2 that came in clear"));
}

// A paused multiplexer pauses its transport and holds the frames it reads
// meanwhile; once the pause ends they reach the sink in order, from the
// socket poller's thread.
TEST(PauseReceive, FramesReadWhilePausedComeInOrderAfterIt)
{
    memory_session session("pause.example");
    session.start();
    session.deliver(muxv2_reply("Pause Grid", shared_certificate().pem));
    session.mux->open_channel("public", false);
    session.mux->pause_receive(true);
    EXPECT_TRUE(session.pipe->is_paused());
    // Two frames in one delivery and a third in another: order must hold within a delivery and
    // across them.
    session.deliver(frame(2, "one") + frame(2, "two"));
    session.deliver(frame(2, "three"));
    EXPECT_TRUE(session.events->snapshot().empty());

    session.mux->pause_receive(false);
    // The transport resumes at once, while the held frames arrive later on another thread.
    EXPECT_FALSE(session.pipe->is_paused());
    const std::vector<std::string> all{"data 2 one", "data 2 two", "data 2 three"};
    // Polls at least a millisecond apart, up to 20000 times, and stops as soon as the events
    // match. The check after the loop decides if time runs out.
    for (int i = 0; i < 20000 && session.events->snapshot() != all; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(session.events->snapshot(), all);
}

TEST(Pinning, SavedCertificateWinsAndNothingIsStoredBeforeTheKeys)
{
    const test_support::log_capture log;
    const bruk::connection_def grid("", "Pinned Memory Grid", "", xstd::per_user);
    // Stored under the grid name that the reply will carry, and before the session starts, so that
    // it is found when the reply comes.
    grid.set_grid_setting("key_cs", "saved certificate");
    memory_session session("pinned.example");
    session.start();
    session.deliver(muxv2_reply("Pinned Memory Grid", shared_certificate().pem,
                                "Public-Ip: 10.0.0.1\r\nAdditional: 1:chat/x.example\r\n"));
    // The saved text is no certificate, so the connection fails although the one in the reply is
    // well formed. That shows which of the two was used.
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
    EXPECT_TRUE(log.contains("using saved server certificate"));
    EXPECT_TRUE(log.contains("failed to parse server cert"));
    // The failure comes before the keys, so neither the certificate nor the public address from
    // the reply may have been stored.
    EXPECT_EQ(grid.get_grid_setting("key_cs"), "saved certificate");
    EXPECT_EQ(bruk::my_saved_ip("pinned.example"), "");
}

}  // namespace
