// Messages of the "PROGRAMS" channel reach the sink as exactly one call.
#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "signed/bruk_launchpkt_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Turns each sink call into one line of text, so that a test can compare the calls, their order
// and their arguments with a plain list of strings.
class recording_sink : public bruk::programsSink {
public:
    std::vector<std::string> calls;

    void error(std::string id, std::string message) override { calls.push_back("error " + id + " " + message); }
    void done(std::string id) override { calls.push_back("done " + id); }
    void start(std::string id, std::string name, uint64_t size, std::string extra_text,
               uint64_t extra_number) override
    {
        // The brackets keep an empty extra text visible: a start without extras reads "start t1 a
        // 12 [] 0".
        calls.push_back("start " + id + " " + name + " " + std::to_string(size) + " [" + extra_text + "] " +
                        std::to_string(extra_number));
    }
    void data(std::string id, const netbuf& bytes) override
    {
        calls.push_back("data " + id + " [" + bytes.to_string() + "]");
    }
    void cancelled(std::string id) override { calls.push_back("cancelled " + id); }
};

// One packet and the sink calls it must cause. An empty expected list means that the message is
// dropped without a call and without an exception.
struct message_case {
    const char* name;
    std::function<void(netbuf&)> build;
    std::vector<std::string> expected;
};

const std::string id = "t1";

// The size 5000000000 does not fit in 32 bits, so a narrowing on the way to the sink would show.
// Extras left out of a start message arrive as an empty text and 0. The command "progress" stands
// for one the decoder does not know.
const message_case message_cases[] = {
    {"start_full",
     [](netbuf& p) { xstd::packet_push(p, std::string("start"), id, std::string("setup.bin"), uint64_t{5000000000},
                                       std::string("note"), uint64_t{7}); },
     {"start t1 setup.bin 5000000000 [note] 7"}},
    {"start_without_extras",
     [](netbuf& p) { xstd::packet_push(p, std::string("start"), id, std::string("a"), uint64_t{12}); },
     {"start t1 a 12 [] 0"}},
    {"start_with_extra_text_only",
     [](netbuf& p) { xstd::packet_push(p, std::string("start"), id, std::string("a"), uint64_t{12}, std::string("x")); },
     {"start t1 a 12 [x] 0"}},
    {"data", [](netbuf& p) { xstd::packet_push(p, std::string("data"), id, netbuf::from_string("abc")); },
     {"data t1 [abc]"}},
    {"data_empty", [](netbuf& p) { xstd::packet_push(p, std::string("data"), id, netbuf()); }, {"data t1 []"}},
    {"done", [](netbuf& p) { xstd::packet_push(p, std::string("done"), id); }, {"done t1"}},
    {"error", [](netbuf& p) { xstd::packet_push(p, std::string("error"), id, std::string("no such program")); },
     {"error t1 no such program"}},
    {"cancelled", [](netbuf& p) { xstd::packet_push(p, std::string("cancelled"), id); }, {"cancelled t1"}},
    {"other_command", [](netbuf& p) { xstd::packet_push(p, std::string("progress"), id, uint64_t{3}); }, {}},
};

class ProgramsMessage : public ::testing::TestWithParam<message_case> {};

TEST_P(ProgramsMessage, MakesOneSinkCall)
{
    netbuf message;
    GetParam().build(message);
    recording_sink sink;
    bruk::programs::received(message, &sink);
    EXPECT_EQ(sink.calls, GetParam().expected);
}

// A message cut short at either end is what a broken sender leaves: the
// decoder throws the packet exception before any call, or makes one call.
TEST_P(ProgramsMessage, CutMessagesThrowOrMakeOneCall)
{
    netbuf whole;
    GetParam().build(whole);
    const std::string bytes = whole.to_string();
    // The last round cuts the whole length, so the empty message is tried too. A message of n
    // bytes gives 2n decodings, one from each end for every cut.
    for (size_t cut = 1; cut <= bytes.size(); ++cut) {
        for (const std::string& left : {bytes.substr(cut), bytes.substr(0, bytes.size() - cut)}) {
            recording_sink sink;
            try {
                bruk::programs::received(netbuf::from_string(left), &sink);
                // No exception is also a valid outcome, because the start message has optional
                // fields at its end and an unknown command makes no call. Hence at most one call
                // is asked for, not exactly one.
                EXPECT_LE(sink.calls.size(), 1u);
            } catch (const bruk::exception& e) {
                EXPECT_TRUE(e.description() == bruk::packet_parse_e || e.description() == bruk::packet_number_too_big_e);
                // The decoder must have read all it needs before it calls the sink: a call
                // followed by an exception would leave the sink with half a message.
                EXPECT_TRUE(sink.calls.empty());
            }
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, which limits what a case
// may be called.
INSTANTIATE_TEST_SUITE_P(Messages, ProgramsMessage, ::testing::ValuesIn(message_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Each packet stops just before a required field. For start these are the id, name and size; the
// two extras may be missing, as the cases above show. The plain TEST can share the suite name
// because the parameterized tests run under the prefix "Messages/".
TEST(ProgramsMessage, MalformedMessagesThrowWithoutSinkCall)
{
    netbuf empty;
    netbuf data_without_bytes;
    xstd::packet_push(data_without_bytes, std::string("data"), id);
    netbuf error_without_text;
    xstd::packet_push(error_without_text, std::string("error"), id);
    netbuf start_without_size;
    xstd::packet_push(start_without_size, std::string("start"), id, std::string("a"));
    for (netbuf* message : {&empty, &data_without_bytes, &error_without_text, &start_without_size}) {
        recording_sink sink;
        try {
            bruk::programs::received(*message, &sink);
            ADD_FAILURE() << "no exception";
        } catch (const bruk::exception& e) {
            EXPECT_EQ(e.description(), bruk::packet_parse_e);
        }
        EXPECT_TRUE(sink.calls.empty());
    }
}

TEST(ProgramsMessage, ChannelName)
{
    EXPECT_EQ(bruk::programs::proto(), "PROGRAMS");
}

}  // namespace
