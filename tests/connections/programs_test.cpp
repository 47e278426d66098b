// Program downloads: the percentage, requests that cannot go out, and
// transfers from the chat peer through the real adapter - a 30 MB program,
// every way a transfer ends, the size and time limits, two at once, the
// signed form with its cache, and a package that does not verify.
#include "hooks.h"
#include "programs.h"

#include "model/tovani_autotransport.h"
#include "model/tovani_connection.h"
#include "support/qt_message_capture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace {

using connections_test::LiveConnection;
using connections_test::waitFor;

struct PercentCase {
    uint64_t received;
    uint64_t size;
    int percent;
};

class DownloadPercent : public testing::TestWithParam<PercentCase> {};

TEST_P(DownloadPercent, IsRoundedDownAndNeverAboveAHundred)
{
    EXPECT_EQ(KvoTovani::downloadPercent(GetParam().received, GetParam().size), GetParam().percent);
}

// At this size multiplying by 100 first would overflow 64 bits, which is what the last four cases
// of the table are for.
constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

// A size of 0 gives 0 and not a division by zero. 2 of 3 is 66.7 and must give 66; one byte short
// of 30000000 is still 99, and one byte over stays at 100. Half of `most` is rounded down, as
// `most` is odd, so the share is just under 50 and gives 49.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadPercent,
                         testing::Values(PercentCase{0, 0, 0}, PercentCase{5, 0, 0}, PercentCase{0, 10, 0},
                                         PercentCase{1, 3, 33}, PercentCase{2, 3, 66},
                                         PercentCase{29999999, 30000000, 99}, PercentCase{30000000, 30000000, 100},
                                         PercentCase{30000001, 30000000, 100}, PercentCase{most / 2, most, 49},
                                         PercentCase{most - 1, most, 99}, PercentCase{most, most, 100},
                                         PercentCase{most, 1, 100}));

TEST(ProgramDownloadWithoutAdapter, FailsAtOnceAndSendsNothing)
{
    connections_test::clearSettings();
    auto registry = connections_test::makeRegistry();
    connections_test::SeamConnection seam(*registry, 0);
    const std::map<std::string, std::string> query{{"name", "x"}};
    for (const bool signedFormat : {false, true}) {
        // Id 0 has a connection without an adapter and id 7 has no connection at all. No event
        // loop runs between the request and the check, so the future has to come back already
        // failed.
        EXPECT_TRUE(connections_test::failed(registry->programDownload(0, query, signedFormat)));
        EXPECT_TRUE(connections_test::failed(registry->programDownload(7, query, signedFormat)));
    }
    connections_test::settle();
    EXPECT_TRUE(seam.sent->isEmpty()) << seam.sent->join(QLatin1Char('|')).toStdString();
}

// A program of `size` bytes that no two runs of a short pattern explain.
std::string programBytes(size_t size, uint32_t seed)
{
    // The same seed gives the same bytes, so a program can be built again for comparison, and
    // different seeds tell two parts apart. `state` wraps at 32 bits, which is well defined for
    // unsigned numbers, and the top byte is used because the low bits of such a generator repeat
    // after short runs.
    std::string out(size, '\0');
    uint32_t state = seed;
    for (char& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return out;
}

class LiveDownloads : public testing::Test {
protected:
    // The caller's switches come first, then the account and the key that the tests share. A
    // failed ASSERT leaves just this function, not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void start(std::vector<std::string> switches)
    {
        switches.insert(switches.end(), {"--account", "me:pw", "--program-key", connections_test::peerFiles().key});
        peer = connections_test::startChatPeer(switches);
        live = std::make_unique<LiveConnection>(peer->port);
        ASSERT_TRUE(waitFor([&] { return live->connection->connected(); })) << peer->output_so_far();
    }

    bruk::fut<netbuf> download(const std::string& name, bool signedFormat = false)
    {
        return live->registry->programDownload(live->id, {{"name", name}}, signedFormat);
    }

    // The programs channel of the n-th request the peer saw (from 0).
    std::string requestChannel(size_t n)
    {
        // Comes back empty when the line has no such field, so a caller checks it before sending
        // on it or reading it as a number.
        return connections_test::field(connections_test::peerLine(*peer, "chat-download", {}, n), "programs");
    }

    // Later requests go unanswered, for the test to answer itself.
    void holdDownloads()
    {
        // The peer's own line is awaited before a request goes out; a request sent earlier could
        // still be answered by the peer and mix with the test's messages.
        peer->write_input("chat-wait me\nhold-downloads\n");
        ASSERT_FALSE(connections_test::peerLine(*peer, "chat-hold-downloads").empty()) << peer->output_so_far();
    }

    void send(const std::string& channel, const std::string& hexMessage)
    {
        peer->write_input("send " + channel + " " + hexMessage + "\n");
    }

    // Starts a plain peer that holds downloads and requests `name`: the test
    // then answers on `programs` and watches `held`.
    void requestHeld(const std::string& name, bool signedFormat = false)
    {
        // The order matters: hold first, then request, then read the channel that the request
        // named. A request made before the hold would be the peer's to answer.
        ASSERT_NO_FATAL_FAILURE(start({}));
        ASSERT_NO_FATAL_FAILURE(holdDownloads());
        held = download(name, signedFormat);
        programs = requestChannel(0);
        ASSERT_FALSE(programs.empty()) << peer->output_so_far();
    }

    // Members are destroyed from the last to the first, so the future and the connection go before
    // the peer process they talk to.
    std::unique_ptr<test_support::peer_process> peer;
    std::unique_ptr<LiveConnection> live;
    bruk::fut<netbuf> held;
    std::string programs;
};

TEST_F(LiveDownloads, ThirtyMegabytesArriveWithPercentagesInOrder)
{
    // 30000000 bytes in pieces of 1048576 make 29 messages, each full one worth about 3.5 percent.
    const std::string program = programBytes(30 * 1000 * 1000, 7);
    // Pieces of 1 MiB keep the count of messages, and so the run time under
    // the sanitizers, modest; each piece still moves the percentage.
    ASSERT_NO_FATAL_FAILURE(start(
        {"--program-piece-size", "1048576", "--catalogue", "big=" + connections_test::homeFile("big.bin", program)}));
    QStringList seen;
    // Connected before the request, so the first status is not missed. downloads() returns a list
    // and an empty one adds nothing, so status changes outside the transfer leave no entries in
    // `seen`.
    QObject::connect(live->connection, &KvoTovani::Connection::statusChanged, live->connection,
                     [&] { seen << live->connection->downloads(); });

    const bruk::fut<netbuf> result = download("big");
    // 30 MB through the sanitizers on a loaded machine may take longer than
    // the usual 20 s; a stuck transfer still ends the test.
    ASSERT_TRUE(waitFor([&] { return !result.pending(); }, std::chrono::seconds(120))) << peer->output_so_far();
    ASSERT_FALSE(connections_test::failed(result));
    EXPECT_EQ(connections_test::bytesOf(result), QByteArray::fromStdString(program));

    const QRegularExpression form(QStringLiteral("^big (\\d+)%$"));
    // Equal neighbours are allowed, since a status change need not move the percentage. The loop
    // would pass on an empty list too; the check that `last` ended above 0 rules that out.
    int last = 0;
    for (const QString& text : seen) {
        const QRegularExpressionMatch match = form.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        const int percent = match.captured(1).toInt();
        EXPECT_LE(last, percent) << seen.join(QLatin1Char(' ')).toStdString();
        EXPECT_LE(percent, 100);
        last = percent;
    }
    EXPECT_GT(last, 0) << seen.size() << " progress texts seen";
    EXPECT_TRUE(live->connection->downloads().isEmpty());
}

// How a test ends a transfer: the messages it sends on the programs channel
// after "start" for 4 bytes, or a word for the peer's script.
struct TransferEnd {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // A function and not a ready text, because the channel numbers are known only once the peer
    // has seen the request. The lambdas in the table capture nothing, which lets them convert to
    // this pointer type.
    std::string (*messages)(const std::string& programs, const std::string& main);
    bool completes;
};

std::string startFor4()
{
    // transferMessage packs each argument as the type it has, so the size is written as a 64-bit
    // number, which a plain 4 would not be.
    return connections_test::transferMessage("start", "t1", std::string("prog"), uint64_t{4});
}

std::string sendOn(const std::string& channel, const std::string& hexMessage)
{
    return "send " + channel + " " + hexMessage + "\n";
}

const TransferEnd transferEnds[] = {
    {"AllBytesThenDone",
     [](const std::string& programs, const std::string&) {
         return sendOn(programs, connections_test::transferMessage("data", "t1", std::string("abcd"))) +
             sendOn(programs, connections_test::transferMessage("done", "t1"));
     },
     true},
    {"DoneWithBytesMissing",
     [](const std::string& programs, const std::string&) {
         // 3 of the 4 announced bytes; the next row sends 5. Both must fail, so "done" completes a
         // download when the count matches exactly.
         return sendOn(programs, connections_test::transferMessage("data", "t1", std::string("abc"))) +
             sendOn(programs, connections_test::transferMessage("done", "t1"));
     },
     false},
    {"DoneWithBytesBeyondTheSize",
     [](const std::string& programs, const std::string&) {
         return sendOn(programs, connections_test::transferMessage("data", "t1", std::string("abcde"))) +
             sendOn(programs, connections_test::transferMessage("done", "t1"));
     },
     false},
    {"Error",
     [](const std::string& programs, const std::string&) {
         return sendOn(programs, connections_test::transferMessage("error", "t1", std::string("gone")));
     },
     false},
    {"Cancelled",
     [](const std::string& programs, const std::string&) {
         return sendOn(programs, connections_test::transferMessage("cancelled", "t1"));
     },
     false},
    {"DownloadNotFound",
     [](const std::string& programs, const std::string& main) {
         // This answer goes to the main channel and carries no transfer id: it names the download
         // by the number of its programs channel, pushed as an integer, hence stoll.
         std::string message;
         xstd::packet_push(message, std::string("download-not-found"), std::stoll(programs));
         return sendOn(main, test_support::hex(message));
     },
     false},
    {"ChannelClosed",
     [](const std::string& programs, const std::string&) { return "channel-closed " + programs + "\n"; }, false},
    {"ConnectionClosed", [](const std::string&, const std::string&) { return std::string("close\n"); }, false},
};

// TestWithParam would bring in testing::Test a second time beside LiveDownloads, so the parameter
// comes through WithParamInterface.
class TransferEnds : public LiveDownloads, public testing::WithParamInterface<TransferEnd> {};

TEST_P(TransferEnds, EndTheRecordOnce)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(requestHeld("prog"));
    // Waiting for "prog 0%" makes sure the transfer is on record; without it the empty list at the
    // end could mean it was never listed.
    send(programs, startFor4());
    ASSERT_TRUE(waitFor([&] { return live->connection->downloads() == QStringList{QStringLiteral("prog 0%")}; }))
        << peer->output_so_far();

    const std::string main = connections_test::field(
        connections_test::peerLine(*peer, "control-in", {"command=open", "name=KVOTOVANI "}), "id");
    peer->write_input(GetParam().messages(programs, main));
    ASSERT_TRUE(connections_test::settled(held)) << peer->output_so_far();
    EXPECT_EQ(connections_test::failed(held), !GetParam().completes);
    if (GetParam().completes) {
        EXPECT_EQ(connections_test::bytesOf(held), QByteArray("abcd"));
        EXPECT_TRUE(debug.contains(QStringLiteral("Download complete:")));
    }
    // Checked without waiting: the entry has to be gone by the time the future completes, for good
    // and bad ends alike.
    EXPECT_TRUE(live->connection->downloads().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferEnds, testing::ValuesIn(transferEnds),
                         [](const testing::TestParamInfo<TransferEnd>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(LiveDownloads, DoneWithBytesMissingIsLoggedAsBroken)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(requestHeld("prog"));
    peer->write_input(sendOn(programs, startFor4()) +
                      sendOn(programs, connections_test::transferMessage("data", "t1", std::string("ab"))) +
                      sendOn(programs, connections_test::transferMessage("done", "t1")));
    ASSERT_TRUE(connections_test::settled(held));
    EXPECT_TRUE(connections_test::failed(held));
    EXPECT_TRUE(debug.contains(QStringLiteral("Download broken: \"prog\"")));
}

// A server that sends past what one download may hold: it fails there,
// without waiting for "done", and the connection stays.
struct SizeBound {
    const char* name;
    std::string (*messages)(const std::string& programs);
    const char* logged;
};

const SizeBound sizeBounds[] = {
    {"AByteBeyondTheAnnouncedSize",
     [](const std::string& programs) {
         // Exactly 10 bytes are allowed, the 11th is too many. No "done" follows, so the failure
         // must come from the data message itself.
         return sendOn(programs, connections_test::transferMessage("start", "t1", std::string("prog"), uint64_t{10})) +
             sendOn(programs, connections_test::transferMessage("data", "t1", std::string("0123456789"))) +
             sendOn(programs, connections_test::transferMessage("data", "t1", std::string("!")));
     },
     "Download larger than 10 bytes: \"prog\""},
    {"AnAnnouncedSizeAboveTheLargest",
     [](const std::string& programs) {
         // 257 MiB is 269484032 bytes, just over the limit of 268435456, which is 256 MiB. The
         // refusal comes from the announcement alone, as no data is sent. Starting with uint64_t
         // keeps the product in the 64-bit type that the message needs.
         return sendOn(
             programs,
             connections_test::transferMessage("start", "t1", std::string("prog"), uint64_t{257} * 1024 * 1024));
     },
     "Download refused, announced size above 268435456 bytes: \"prog\""},
};

class SizeBounds : public LiveDownloads, public testing::WithParamInterface<SizeBound> {};

TEST_P(SizeBounds, FailTheDownloadAtOnce)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(requestHeld("prog"));
    peer->write_input(GetParam().messages(programs));
    ASSERT_TRUE(connections_test::settled(held)) << peer->output_so_far();
    EXPECT_TRUE(connections_test::failed(held));
    EXPECT_TRUE(debug.contains(QString::fromUtf8(GetParam().logged)));
    EXPECT_TRUE(debug.contains(QStringLiteral("Download broken: \"prog\"")));
    EXPECT_TRUE(live->connection->downloads().isEmpty());
    EXPECT_TRUE(live->connection->connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeBounds, testing::ValuesIn(sizeBounds),
                         [](const testing::TestParamInfo<SizeBound>& param) { return std::string(param.param.name); });

KvoTovani::DownloadLimits limitsOf(long long stallMs, long long overallMs)
{
    KvoTovani::DownloadLimits limits;
    limits.stallMs = stallMs;
    limits.overallMs = overallMs;
    return limits;
}

// A server that answers a download slowly or never, on a healthy connection.
struct TimeLimit {
    const char* name;
    KvoTovani::DownloadLimits limits;
    bool announced;  // "start" came, then nothing
    const char* logged;
};

// Each row makes one limit 300 ms and puts the other far beyond the 20 s that settled waits: 30
// minutes for the whole, 60 s for the stall. So a row fails by the limit it names, and one that
// does not fire shows as a timeout.
const TimeLimit timeLimits[] = {
    {"NeverAnswered", limitsOf(300, 30 * 60 * 1000), false, "Download stalled, 300 ms without data:"},
    {"LongerThanTheWhole", limitsOf(60 * 1000, 300), true, "Download took longer than 300 ms:"},
};

class TimeLimits : public LiveDownloads, public testing::WithParamInterface<TimeLimit> {};

TEST_P(TimeLimits, FailTheDownloadAndKeepTheConnection)
{
    test_support::QtMessageCapture debug;
    // Set before the request, so that the download starts under these limits, and put back by the
    // destructor even when an ASSERT leaves the test early.
    const connections_test::DownloadLimitsInForce limits(GetParam().limits);
    ASSERT_NO_FATAL_FAILURE(requestHeld("prog"));
    if (GetParam().announced)
        send(programs, startFor4());
    ASSERT_TRUE(connections_test::settled(held)) << peer->output_so_far();
    EXPECT_TRUE(connections_test::failed(held));
    EXPECT_TRUE(debug.contains(QString::fromUtf8(GetParam().logged)));
    // Waited for, unlike in the tests above: here the entry may leave the list a little after the
    // future fails.
    EXPECT_TRUE(waitFor([&] { return live->connection->downloads().isEmpty(); }));
    EXPECT_TRUE(live->connection->connected());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLimits, testing::ValuesIn(timeLimits),
                         [](const testing::TestParamInfo<TimeLimit>& param) { return std::string(param.param.name); });

TEST_F(LiveDownloads, TwoDownloadsAreListedInChannelOrder)
{
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_NO_FATAL_FAILURE(holdDownloads());
    const bruk::fut<netbuf> first = download("one");
    const bruk::fut<netbuf> second = download("two");
    const std::string firstChannel = requestChannel(0);
    const std::string secondChannel = requestChannel(1);
    // Checked before stoll, which throws on an empty text. The comparison is on numbers because as
    // text "10" would come before "9".
    ASSERT_FALSE(secondChannel.empty()) << peer->output_so_far();
    ASSERT_LT(std::stoll(firstChannel), std::stoll(secondChannel));

    // The later channel starts first; the list still follows the channels.
    send(secondChannel, connections_test::transferMessage("start", "b", std::string("two"), uint64_t{4}));
    send(firstChannel, connections_test::transferMessage("start", "a", std::string("one"), uint64_t{3}));
    send(secondChannel, connections_test::transferMessage("data", "b", std::string("x")));
    const QStringList expected{QStringLiteral("one 0%"), QStringLiteral("two 25%")};
    EXPECT_TRUE(waitFor([&] { return live->connection->downloads() == expected; }))
        << live->connection->downloads().join(QLatin1Char('|')).toStdString();

    send(firstChannel, connections_test::transferMessage("data", "a", std::string("xyz")));
    send(firstChannel, connections_test::transferMessage("done", "a"));
    ASSERT_TRUE(connections_test::settled(first));
    EXPECT_EQ(connections_test::bytesOf(first), QByteArray("xyz"));
    // The end of "one" removes its own entry and nothing else: "two" stays pending with 1 of its 4
    // bytes, still at 25 percent.
    EXPECT_TRUE(second.pending());
    EXPECT_EQ(live->connection->downloads(), QStringList{QStringLiteral("two 25%")});
}

TEST_F(LiveDownloads, ASecondSignedRequestOffersTheCachedParts)
{
    const std::string first = programBytes(100000, 1);
    const std::string second = programBytes(5000, 2);
    ASSERT_NO_FATAL_FAILURE(start({"--catalogue",
                                   "parts=" + connections_test::homeFile("part1.bin", first) + "," +
                                       connections_test::homeFile("part2.bin", second)}));
    // The same program is fetched twice. The first time nothing is cached, the second time both
    // parts are, and the joined bytes must be the same either way, part1 before part2.
    for (const char* cached : {"cached=0", "cached=2"}) {
        const bruk::fut<netbuf> result = download("parts", true);
        ASSERT_TRUE(connections_test::settled(result)) << peer->output_so_far();
        ASSERT_FALSE(connections_test::failed(result)) << peer->output_so_far();
        EXPECT_EQ(connections_test::bytesOf(result), QByteArray::fromStdString(first + second));
        EXPECT_FALSE(connections_test::peerLine(*peer, "program-sent", {cached}).empty()) << peer->output_so_far();
    }
    const std::string request = connections_test::peerLine(*peer, "chat-download", {"signed=1"});
    EXPECT_FALSE(request.empty()) << peer->output_so_far();
}

TEST_F(LiveDownloads, ASignedPackageThatDoesNotVerifyFails)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(start({"--program-part", connections_test::homeFile("flip.bin", programBytes(3000, 3)),
                                   "--program-name", "flipped", "--program-flip-part", "0"}));
    const bruk::fut<netbuf> result = download("flipped", true);
    ASSERT_TRUE(connections_test::settled(result)) << peer->output_so_far();
    EXPECT_TRUE(connections_test::failed(result));
    // These two lines place the failure: the signature check was reached, so the transfer itself
    // had worked, but the download was not reported as good.
    EXPECT_TRUE(debug.contains(QStringLiteral("Ok, updating cache, checking signature")));
    EXPECT_FALSE(debug.contains(QStringLiteral("Program download ok")));
}

TEST_F(LiveDownloads, ASignedRequestForAnUnsignedAnswerFails)
{
    test_support::QtMessageCapture debug;
    ASSERT_NO_FATAL_FAILURE(requestHeld("plain", true));
    // The program's bytes themselves instead of a signed package.
    peer->write_input(
        sendOn(programs, connections_test::transferMessage("start", "p", std::string("plain"), uint64_t{4})) +
        sendOn(programs, connections_test::transferMessage("data", "p", std::string("#!sh"))) +
        sendOn(programs, connections_test::transferMessage("done", "p")));
    ASSERT_TRUE(connections_test::settled(held)) << peer->output_so_far();
    EXPECT_TRUE(connections_test::failed(held));
    // The transfer is complete in itself, 4 of 4 bytes, so a plain download would have succeeded.
    // This line shows that the failure came later, when those bytes were unpacked as a signed
    // package.
    EXPECT_TRUE(debug.contains(QStringLiteral("Unpacking signed package, bytes: 4")));
}

}  // namespace
