// The frame codec and the multiplexer's frame handling over an in-memory
// transport: byte examples, split and batched deliveries, length limits,
// channel ids and the end of a connection.
#include "mux_fixture.h"
#include "support/failure_text.h"
#include "support/hex.h"

#include <gtest/gtest.h>

namespace {

using namespace mux_test;
using test_support::failure_text;
using test_support::hex;
using test_support::unhex;




// Checks frame packing and unpacking against exact bytes, then feeds frames to a multiplexer
// through a memory pipe and compares the events its sink recorded. A frame is a varint length, a
// varint channel number and the payload, and the length counts the channel's bytes too. Connection
// tests start a session and deliver an accepting reply first, because bytes are read as frames
// only after the reply head. The certificate in those replies is made on first use and shared.
const certificate& shared_certificate()
{
    static const certificate made = make_certificate("frames");
    return made;
}

struct codec_case {
    const char* name;
    long long channel;
    const char* payload_hex;
    const char* frame_hex;
};

// For "abc" on channel 2 the length is 4, one channel byte plus three of payload. Channel 300
// needs two varint bytes, ac 02 (44 + 2 * 128), so one payload byte makes the length 3.
const codec_case codec_cases[] = {
    {"abc_on_2", 2, "616263", "0402616263"},
    {"empty_tls", 1, "", "0101"},
    {"control", 0, "ff", "0200ff"},
    {"wide_channel", 300, "00", "03ac0200"},
};

class FrameCodec : public ::testing::TestWithParam<codec_case> {};

TEST_P(FrameCodec, PacksAndUnpacks)
{
    const codec_case& c = GetParam();
    const std::string packed = frame(c.channel, unhex(c.payload_hex));
    EXPECT_EQ(hex(packed), c.frame_hex);
    // The extra bytes stand for the start of a following frame: unpacking must remove exactly one
    // frame and leave them in the buffer.
    netbuf buffer = netbuf::from_string(packed + "rest");
    long long channel = -1;
    netbuf payload;
    ASSERT_TRUE(bruk::rptMux::unpack_pkt(buffer, channel, payload));
    EXPECT_EQ(channel, c.channel);
    EXPECT_EQ(hex(payload.to_string()), c.payload_hex);
    EXPECT_EQ(buffer.to_string(), "rest");
}

INSTANTIATE_TEST_SUITE_P(Examples, FrameCodec, ::testing::ValuesIn(codec_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct bad_input_case {
    const char* name;
    const char* input_hex;
    const char* failure;
};

// 80808008 decodes to 8 * 128^3 = 0x1000000, one above the largest length. A length of 0 leaves no
// room for a channel. In 0180 the frame ends after one byte although that byte announces another,
// so it is an error and not a reason to wait for more input.
const bad_input_case bad_inputs[] = {
    {"length_0x1000000", "80808008", ":Error in 'unpack_pkt'"},
    {"eleven_byte_varint", "8080808080808080808001", ":Error in 'vint_read_front'"},
    {"empty_frame", "00", ":Error in 'unpack_pkt'"},
    {"cut_channel_varint", "0180", ":Error in 'unpack_pkt'"},
};

class FrameRefused : public ::testing::TestWithParam<bad_input_case> {};

TEST_P(FrameRefused, Throws)
{
    netbuf buffer = netbuf::from_string(unhex(GetParam().input_hex));
    long long channel = 0;
    netbuf payload;
    EXPECT_EQ(failure_text([&] { bruk::rptMux::unpack_pkt(buffer, channel, payload); }), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FrameRefused, ::testing::ValuesIn(bad_inputs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FrameCodec, LargestLengthWaitsForItsBytesThenYieldsThem)
{
    // ffffff07 is the length 0xFFFFFF. The channel takes one byte of it, which leaves 0xFFFFFE for
    // the payload.
    const std::string header = unhex("ffffff07") + unhex("05");
    netbuf buffer = netbuf::from_string(header);
    long long channel = 0;
    netbuf payload;
    // False means that the frame is not complete yet. The five header bytes must stay in the
    // buffer, because the next attempt reads them again.
    EXPECT_FALSE(bruk::rptMux::unpack_pkt(buffer, channel, payload));
    EXPECT_EQ(buffer.size(), 5);
    // One byte short of the full payload, so the second attempt has to wait as well.
    buffer.append(std::string(0xFFFFFE - 1, 'x'));
    EXPECT_FALSE(bruk::rptMux::unpack_pkt(buffer, channel, payload));
    buffer.append(std::string("y"));
    ASSERT_TRUE(bruk::rptMux::unpack_pkt(buffer, channel, payload));
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(payload.size(), 0xFFFFFE);
    EXPECT_TRUE(buffer.empty());
    // The same limit holds when packing: four length bytes plus 0xFFFFFF. One more payload byte
    // would make the length 0x1000000, and packing throws.
    EXPECT_EQ(bruk::rptMux::pack_pkt(2, netbuf::from_string(std::string(0xFFFFFE, 'z'))).size(), 4 + 0xFFFFFF);
    EXPECT_EQ(failure_text([] { bruk::rptMux::pack_pkt(2, netbuf::from_string(std::string(0xFFFFFF, 'z'))); }),
              ":Error in 'send'");
}

// The same three frames come three times, once byte by byte and twice in one delivery. Channels 5
// and 6 were not opened here, yet their data reaches the sink.
TEST(MuxFrames, SplitAndBatchedDeliveriesArriveWholeAndInOrder)
{
    memory_session session("split.example");
    session.start();
    const std::string stream = frame(5, "first") + frame(6, "") + frame(5, std::string(300, 'b'));
    const std::string reply = muxv2_reply("Split Grid", shared_certificate().pem);
    // Single bytes put a break at each possible place: inside the reply head, between head and
    // frames, and inside the two-byte length 301 of the long frame.
    for (const char c : reply + stream)
        session.deliver(std::string(1, c));
    session.deliver(stream + stream);
    // An empty payload still makes an event, which is why "data 6 " ends in a blank.
    const std::vector<std::string> expected = {"data 5 first", "data 6 ", "data 5 " + std::string(300, 'b')};
    std::vector<std::string> all = expected;
    all.insert(all.end(), expected.begin(), expected.end());
    all.insert(all.end(), expected.begin(), expected.end());
    EXPECT_EQ(session.events->snapshot(), all);
}

struct fatal_case {
    const char* name;
    const char* bytes_hex;
};

const fatal_case fatal_cases[] = {
    {"length_0x1000000", "80808008"},
    {"eleven_byte_varint", "8080808080808080808001"},
    {"frame_without_channel", "00"},
};

class MuxFatalFrame : public ::testing::TestWithParam<fatal_case> {};

TEST_P(MuxFatalFrame, DisconnectsOnce)
{
    memory_session session("fatal.example");
    session.start();
    // The good frame shares a delivery with the bad bytes and is still handed over before the
    // connection breaks.
    session.deliver(muxv2_reply("Fatal Grid", shared_certificate().pem) + frame(7, "ok") +
                    unhex(GetParam().bytes_hex));
    // A valid frame after the break must produce no event.
    session.deliver(frame(7, "late"));
    EXPECT_EQ(session.events->snapshot(), (std::vector<std::string>{"data 7 ok", "broken"}));
    EXPECT_EQ(session.pipe->disconnect_count(), 1);
    // The session reports the error of start_and_wait, not the one thrown while unpacking.
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
}

INSTANTIATE_TEST_SUITE_P(Frames, MuxFatalFrame, ::testing::ValuesIn(fatal_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MuxFrames, LargestLengthWaitsInsideTheConnection)
{
    memory_session session("largest.example");
    session.start();
    session.deliver(muxv2_reply("Largest Grid", shared_certificate().pem) + unhex("ffffff07") + unhex("09"));
    // The header came with the reply, so this delivery completes the frame, and one event is
    // expected.
    session.deliver(std::string(0xFFFFFE, 'q'));
    const std::vector<std::string> events = session.events->snapshot();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size(), std::string("data 9 ").size() + 0xFFFFFE);
}

TEST(MuxChannels, IdsCountUpAndAreNeverReused)
{
    memory_session session("ids.example");
    session.start();
    session.deliver(muxv2_reply("Ids Grid", shared_certificate().pem));
    // Numbering starts at 2, since channel 0 carries control commands and channel 1 the TLS
    // traffic.
    EXPECT_EQ(session.mux->open_channel("a", true), 2);
    EXPECT_EQ(session.mux->open_channel("b", false), 3);
    // Closing 2 does not free its number, so the next channel gets 4.
    session.mux->close_channel(2);
    EXPECT_EQ(session.mux->open_channel("c", true), 4);
    // A closed channel, one never opened and the TLS channel itself are refused alike.
    EXPECT_EQ(failure_text([&] { session.mux->send(2, netbuf::from_string("x"), false); }), ":Error in 'send'");
    EXPECT_EQ(failure_text([&] { session.mux->send(9, netbuf::from_string("x"), false); }), ":Error in 'send'");
    EXPECT_EQ(failure_text([&] { session.mux->send(1, netbuf::from_string("x"), false); }), ":Error in 'send'");
}

TEST(MuxChannels, TlsChannelTrafficLeavesAsChannelOneFrames)
{
    memory_session session("tlsframes.example");
    session.start();
    session.deliver(muxv2_reply("Tls Frames Grid", shared_certificate().pem));
    // The keys request opens the TLS session: its client hello goes first.
    EXPECT_EQ(session.next_writes().size(), 1u);
    const long long id = session.mux->open_channel("x", true);
    session.mux->send(id, netbuf::from_string("data"), false);
    const std::vector<std::string> writes = session.pipe->taken();
    ASSERT_EQ(writes.size(), 2u);
    // Each write must hold exactly one channel 1 frame, so the buffer is empty after a single
    // unpack. The application's own channel number does not show on the wire.
    for (const std::string& write : writes) {
        netbuf buffer = netbuf::from_string(write);
        long long channel = -1;
        netbuf payload;
        ASSERT_TRUE(bruk::rptMux::unpack_pkt(buffer, channel, payload));
        EXPECT_EQ(channel, 1);
        EXPECT_TRUE(buffer.empty());
    }
    // The handshake is still running: nothing new to send yet.
    EXPECT_EQ(hex(writes[1]), "0101");
}

TEST(MuxLifecycle, DisconnectTwiceReportsBrokenOnceAndSendsFail)
{
    memory_session session("twice.example");
    session.start();
    session.deliver(muxv2_reply("Twice Grid", shared_certificate().pem));
    session.mux->disconnect();
    // The second call must change nothing: one "broken" event and one transport disconnect in
    // total.
    session.mux->disconnect();
    EXPECT_EQ(session.events->snapshot(), (std::vector<std::string>{"broken"}));
    EXPECT_EQ(session.pipe->disconnect_count(), 1);
    // After a disconnect the failure comes from 'get', unlike the 'send' error that an unknown
    // channel gives on a live connection.
    EXPECT_EQ(failure_text([&] { session.mux->send(0, netbuf::from_string("x"), true); }), ":Error in 'get'");
    EXPECT_EQ(failure_text([&] { session.mux->open_channel("late", false); }), ":Error in 'get'");
    EXPECT_EQ(session.finish(), ":Error in 'start_and_wait'");
}

}  // namespace
