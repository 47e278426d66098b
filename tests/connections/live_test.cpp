// Connections through the real adapter to the chat peer: the login, the
// count of logged-in adapters, refusals, a closing by the server, breaks.
#include "hooks.h"
#include "live.h"

#include "base/bruk_packet.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_handle_connection.h"
#include "model/tovani_limits.h"
#include "net/bruk_socket_make.h"
#include "support/hex.h"
#include "support/qt_message_capture.h"
#include "transport/bruk_rptmux.h"

#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using connections_test::LiveConnection;
using connections_test::waitFor;
using KvoTovani::AutoTransport;

TEST(LiveLogin, InitNamesTheHostAloneTheProtocolAndTheStatus)
{
    const auto peer = connections_test::startChatPeer({"--account", "me:pw"});
    LiveConnection live(peer->port);

    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    EXPECT_EQ(AutoTransport::count.load(), 1);
    const std::string init = connections_test::peerLine(*peer, "chat-init");
    EXPECT_NE(init.find("address=127.0.0.1 "), std::string::npos) << init;
    EXPECT_NE(init.find("protocol=11"), std::string::npos) << init;
    EXPECT_NE(init.find("status=available"), std::string::npos) << init;
    EXPECT_NE(init.find("lang="), std::string::npos) << init;
    EXPECT_EQ(init.find("pw"), std::string::npos) << init;
}

// The channel id the console opened under `name`, from the peer's record.
std::string channelOf(test_support::peer_process& peer, const std::string& name)
{
    const std::string line = connections_test::peerLine(peer, "control-in", {"command=open", "name=" + name + " "});
    const size_t at = line.find(" id=");
    return at == std::string::npos ? std::string() : line.substr(at + 4, line.find(' ', at + 4) - at - 4);
}

std::string message(const std::string& word, const std::string& argument)
{
    std::string packed;
    xstd::packet_push(packed, word, argument);
    return test_support::hex(packed);
}

TEST(LiveLogin, ASecondOkCountsOnce)
{
    const auto peer = connections_test::startChatPeer();
    LiveConnection live(peer->port);
    peer->write_input("chat-wait me\nlogin ok\n");
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    const std::string channel = channelOf(*peer, "KVOTOVANI");
    ASSERT_FALSE(channel.empty()) << peer->output_so_far();

    // A batch after the second "ok": its "get" answer shows the "ok" was read.
    peer->write_input("send " + channel + " " + message("login-result", "ok") + "\nlines !none\n");
    ASSERT_FALSE(connections_test::peerLine(*peer, "chat-get", {"count=2"}).empty()) << peer->output_so_far();

    EXPECT_EQ(AutoTransport::count.load(), 1);
    EXPECT_TRUE(live.connection->connected());
    EXPECT_EQ(connections_test::peerCount(*peer, "accepted"), 1u);
}

TEST(LiveLogin, ARefusedLoginAsksAndTheAnswerLogsIn)
{
    connections_test::RecordingHooks hooks;
    hooks.answer = QStringLiteral("right");
    const auto peer = connections_test::startChatPeer({"--account", "me:right"});
    LiveConnection live(peer->port, QStringLiteral("wrong"));

    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    EXPECT_EQ(hooks.asked, QList<int>({live.id}));
    EXPECT_EQ(live.connection->password, QStringLiteral("right"));
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-login", {"result=login%20refused"}).empty());
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-login", {"result=ok"}).empty());
}

TEST(LiveLogin, ARefusedLoginWithoutAnswerGoesOffline)
{
    connections_test::RecordingHooks hooks;
    const auto peer = connections_test::startChatPeer({"--account", "me:right"});
    LiveConnection live(peer->port, QStringLiteral("wrong"));

    ASSERT_TRUE(waitFor([&] { return !hooks.asked.isEmpty(); })) << peer->output_so_far();
    connections_test::settle();
    EXPECT_EQ(live.state->status, KvoTovani::ConnectionState::Status::Offline);
    EXPECT_FALSE(live.connection->m_connect);
    EXPECT_TRUE(waitFor([] { return AutoTransport::count.load() == 0; }));
    EXPECT_EQ(connections_test::peerCount(*peer, "accepted"), 1u);
}

TEST(LiveLogin, WithoutAPasswordTheQuestionComesFirst)
{
    connections_test::RecordingHooks hooks;
    const auto peer = connections_test::startChatPeer({"--account", "me:right"});
    LiveConnection live(peer->port, QString());

    ASSERT_TRUE(waitFor([&] { return !hooks.asked.isEmpty(); }));
    connections_test::settle();
    EXPECT_EQ(connections_test::peerCount(*peer, "accepted"), 0u);
}

class LiveCycles : public testing::Test {
protected:
    void SetUp() override
    {
        peer = connections_test::startChatPeer({"--account", "me:pw"});
        live = std::make_unique<LiveConnection>(peer->port);
        ASSERT_TRUE(waitFor([&] { return live->connection->connected(); })) << peer->output_so_far();
    }

    std::unique_ptr<test_support::peer_process> peer;
    std::unique_ptr<LiveConnection> live;
};

TEST_F(LiveCycles, TerminateThenCloseReconnectsAtOnce)
{
    live->connection->sendTerminate();
    ASSERT_FALSE(connections_test::peerLine(*peer, "chat-terminate").empty()) << peer->output_so_far();
    ASSERT_FALSE(connections_test::peerLine(*peer, "accepted", {"conn=2"}).empty()) << peer->output_so_far();
    ASSERT_TRUE(waitFor([&] { return live->connection->connected(); }));
    EXPECT_EQ(AutoTransport::count.load(), 1);
    EXPECT_LE(live->connection->reconnectSchedule().attempts(), 1);
}

TEST_F(LiveCycles, ABreakWaitsBeforeTheNextAttempt)
{
    peer->write_input("chat-wait me\nclose\n");
    ASSERT_TRUE(waitFor([&] { return !live->connection->connected(); })) << peer->output_so_far();
    EXPECT_GT(live->connection->reconnectSchedule().remaining(), 5000);
    EXPECT_EQ(live->connection->reconnectSchedule().attempts(), 2);
    EXPECT_TRUE(waitFor([] { return AutoTransport::count.load() == 0; }));
}

TEST_F(LiveCycles, RemovingTheConnectionRetiresItsAdapter)
{
    live->registry->removeConnection(live->id);
    EXPECT_TRUE(waitFor([] { return AutoTransport::count.load() == 0; }));
    EXPECT_FALSE(connections_test::peerLine(*peer, "closed").empty()) << peer->output_so_far();
}

// Polls `done` every millisecond without running the event loop (the window
// takes nothing meanwhile) until it holds or `limit` passed.
bool waitWithoutLoop(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How many lines of the peer's start with `prefix`, without running the
// event loop: the window takes no batch meanwhile.
size_t peerCountAfter(test_support::peer_process& peer, const std::string& prefix, size_t wanted,
                      std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    size_t seen = connections_test::peerCount(peer, prefix);
    while (seen < wanted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = connections_test::peerCount(peer, prefix);
    }
    return seen;
}

// A server may answer every "get" at once, and the transport reads on a
// thread of its own: the batches the window has not taken stay within the
// bound, and the "get"s go on as the window takes them.
TEST(LiveReceive, TheNextGetWaitsUntilTheWindowTakesTheBatches)
{
    KvoTovani::ProtocolLimits limits;
    limits.receivedQueueBytes = 64 * 1024;
    KvoTovani::setProtocolLimits(limits);
    const auto restore = qScopeGuard([] { KvoTovani::setProtocolLimits({}); });
    const auto peer = connections_test::startChatPeer({"--account", "me:pw"});
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    ASSERT_FALSE(connections_test::peerLine(*peer, "chat-get", {"count=1"}).empty()) << peer->output_so_far();

    // Twenty batches of some 20,000 bytes: three stay below the bound, the
    // fourth reaches it.
    peer->write_input("chat-wait me\nflood 20 1 !none %{20000}\n");
    ASSERT_EQ(peerCountAfter(*peer, "chat-batch", 4, std::chrono::seconds(20)), 4u) << peer->output_so_far();
    // The console has held the fourth batch, and so sent a next "get" if it
    // were to, once what it holds reaches the bound; the second after that
    // is the peer's to read one.
    ASSERT_TRUE(waitWithoutLoop([&] { return live.connection->queuedBytes() >= limits.receivedQueueBytes; },
                                std::chrono::seconds(20)))
        << live.connection->queuedBytes();
    EXPECT_EQ(peerCountAfter(*peer, "chat-get", 5, std::chrono::seconds(1)), 4u) << peer->output_so_far();

    ASSERT_TRUE(waitFor([&] { return connections_test::peerCount(*peer, "chat-batch") == 20; }))
        << peer->output_so_far();
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-get", {"count=21"}).empty()) << peer->output_so_far();
    EXPECT_TRUE(live.connection->connected());
}

// A frame of megabytes that comes in pieces counts in the connection's
// ledger while it is not yet whole, and leaves it once it is whole and
// handed over, or once the connection that read it is closed.
TEST(LiveReceive, AFrameNotYetWholeCountsInTheLedger)
{
    const auto peer = connections_test::startChatPeer({"--account", "me:pw"});
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    ASSERT_FALSE(connections_test::peerLine(*peer, "chat-get", {"count=1"}).empty()) << peer->output_so_far();
    peer->write_input("chat-wait me\n");
    ASSERT_FALSE(connections_test::peerLine(*peer, "chat-found").empty()) << peer->output_so_far();

    // A control frame outside TLS that the console reads and lets go: the
    // server's sign of life, then bytes nobody reads.
    const qint64 step = bruk::rptMux::incoming_step;
    std::string payload;
    xstd::packet_push(payload, std::string("pong-stealth"), std::string(step + step / 2, 'p'));
    const std::string frame = bruk::rptMux::pack_pkt(0, netbuf::from_string(payload)).to_string();
    const std::string first = "raw " + test_support::hex(frame.substr(0, step + step / 4)) + "\n";
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = live.state->m_ledger;
    const qint64 before = ledger->held();
    const auto partly = [&] { return ledger->held() >= before + step; };
    const auto gone = [&] { return ledger->held() < before + step; };

    peer->write_input(first);
    ASSERT_TRUE(waitFor(partly)) << ledger->held() << " held, " << before << " before";
    EXPECT_GE(live.connection->queuedBytes(), step);
    peer->write_input("raw " + test_support::hex(frame.substr(step + step / 4)) + "\n");
    EXPECT_TRUE(waitFor(gone)) << ledger->held() << " held, " << before << " before";
    EXPECT_TRUE(live.connection->connected());

    peer->write_input(first);
    ASSERT_TRUE(waitFor(partly)) << ledger->held() << " held, " << before << " before";
    peer->write_input("close\n");
    EXPECT_TRUE(waitFor(gone)) << ledger->held() << " held, " << before << " before";
}

// The console's sockets get small buffers, so that a server's writes wait
// soon once the console stops reading, and the console's once the server
// does, whatever the system's sizes.
int smallBufferSocket(int family, int type, int protocol, bruk::socket_open_fn open, bruk::socket_close_fn)
{
    const int fd = open(family, type, protocol);
    const int size = 32 * 1024;
    if (fd >= 0 && (type & SOCK_STREAM) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    return fd;
}

// A server that sends without being asked, batches or file requests, while
// the window is busy: the console stops reading, so what it holds stays
// within the bound and one message and the server's writes wait; once the
// window takes what it holds, everything arrives. Directly and through the
// HTTP tunnel, whose downstream leg is what stops being read.
class LivePush : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        KvoTovani::ProtocolLimits limits;
        limits.receivedQueueBytes = bound;
        KvoTovani::setProtocolLimits(limits);
        bruk::x_make_socket3 = &smallBufferSocket;
        peer = connections_test::startChatPeer({"--account", "me:pw", "--send-buffer", "32768"});
        live = std::make_unique<LiveConnection>(peer->port, QStringLiteral("pw"), QString::fromLatin1(GetParam()));
        ASSERT_TRUE(waitFor([&] { return live->connection->connected(); })) << peer->output_so_far();
        ASSERT_FALSE(connections_test::peerLine(*peer, "chat-get", {"count=1"}).empty()) << peer->output_so_far();
    }
    void TearDown() override
    {
        live.reset();
        peer.reset();
        bruk::x_make_socket3 = nullptr;
        KvoTovani::setProtocolLimits({});
    }

    // Waits, without the window taking anything, until the peer's writes
    // wait for the console, then watches a second more; the most the
    // console held meanwhile. The peer's tunnel front keeps what its legs
    // do not carry, so through the tunnel the wait is for the console's
    // queue to reach its bound.
    qint64 heldWhileTheWindowIsBusy(qint64 full)
    {
        const bool direct = std::string(GetParam()) == "direct";
        qint64 most = 0;
        const auto sample = [&] { most = std::max(most, live->connection->queuedBytes()); };
        EXPECT_TRUE(waitWithoutLoop(
            [&] {
                sample();
                return direct ? connections_test::peerCount(*peer, "chat-push-blocked") > 0 : most >= full;
            },
            std::chrono::seconds(20)))
            << peer->output_so_far();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (direct) {
            EXPECT_EQ(connections_test::peerCount(*peer, "chat-push-done"), 0u) << peer->output_so_far();
        }
        return most;
    }

    static constexpr qsizetype bound = 128 * 1024;
    std::unique_ptr<test_support::peer_process> peer;
    std::unique_ptr<LiveConnection> live;
};

TEST_P(LivePush, UnaskedBatchesWaitInTheServersWindowAndArriveInOrder)
{
    constexpr int batches = 40;
    constexpr int size = 32 * 1024;
    peer->write_input("chat-wait me\npush " + std::to_string(batches) + " " + std::to_string(size) + "\n");
    // The bound, one batch past it and the lines' framing.
    EXPECT_LE(heldWhileTheWindowIsBusy(bound), bound + size + 64);

    // The window takes the batches, without dispatching them.
    std::vector<int> numbers;
    qint64 most = 0;
    const bool all = waitWithoutLoop(
        [&] {
            QByteArray payload;
            while (live->connection->popMessage(payload)) {
                const QList<QByteArray> lines = payload.split('\n');
                if (lines.size() >= 2 && QByteArray::fromPercentEncoding(lines[0].trimmed()) == "!push")
                    numbers.push_back(lines[1].trimmed().toInt());
            }
            most = std::max(most, live->connection->queuedBytes());
            return numbers.size() >= size_t(batches);
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(all) << numbers.size() << " batches\n" << peer->output_so_far();
    std::vector<int> expected(batches);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(numbers, expected);
    EXPECT_LE(most, bound + size + 64);
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-push-done").empty()) << peer->output_so_far();
    EXPECT_TRUE(live->connection->connected());
}

TEST_P(LivePush, UnaskedFileRequestsWaitInTheServersWindowAndAreAllAnswered)
{
    constexpr int requests = 60;
    constexpr int size = 16 * 1024;
    peer->write_input("chat-wait me\nfile-push " + std::to_string(requests) + " " + std::to_string(size) + "\n");
    // Two requests fill the queue: each counts with the reply it may ask for.
    EXPECT_LE(heldWhileTheWindowIsBusy(2 * size), bound);

    ASSERT_TRUE(waitFor([&] { return connections_test::peerCount(*peer, "file-reply") == size_t(requests); }))
        << peer->output_so_far();
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-push-done").empty()) << peer->output_so_far();
    EXPECT_TRUE(live->connection->connected());
}

INSTANTIATE_TEST_SUITE_P(Transports, LivePush, testing::Values("direct", "httpt-direct"),
                         [](const testing::TestParamInfo<const char*>& transport) {
                             return std::string(transport.param[0] == 'd' ? "Direct" : "Tunnel");
                         });

// A server that asks for a file again and again and never reads the
// answers: once what waits to go out passes the bound, the console stops
// reading it, so the server's requests wait in its own TCP window instead
// of answers piling up in the console; once it reads again, every request
// is answered.
TEST(LiveSend, AnswersAServerDoesNotReadStopTheReadingUntilItReads)
{
    constexpr qsizetype bound = 128 * 1024;
    constexpr int requests = 300;
    KvoTovani::ProtocolLimits limits;
    limits.receivedQueueBytes = bound;
    KvoTovani::setProtocolLimits(limits);
    bruk::x_make_socket3 = &smallBufferSocket;
    const auto restore = qScopeGuard([] {
        bruk::x_make_socket3 = nullptr;
        KvoTovani::setProtocolLimits({});
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("report.bin"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(KvoTovani::HandleConnection::kReadLimit, 'r'));
    }
    const auto peer =
        connections_test::startChatPeer({"--account", "me:pw", "--send-buffer", "32768", "--receive-buffer", "32768"});
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    // A long file id makes each request large, so that a few fill the
    // system's buffers once the console stops reading.
    const std::string fileId(4000, 'f');
    live.state->m_offeredFiles[QStringLiteral("c1")][QString::fromStdString(fileId)] = path;

    peer->write_input("chat-wait me\ndeaf\nfile-push-read " + std::to_string(requests) + " c1 " + fileId + "\n");
    ASSERT_TRUE(waitFor([&] { return connections_test::peerCount(*peer, "chat-push-blocked") > 0; }))
        << peer->output_so_far();
    waitFor([&] { return connections_test::peerCount(*peer, "chat-push-done") > 0; }, std::chrono::seconds(2));
    EXPECT_EQ(connections_test::peerCount(*peer, "chat-push-done"), 0u) << "the console read every request";
    // The bound, one answer past it and the framing.
    EXPECT_LE(live.connection->queuedBytes(), bound + KvoTovani::HandleConnection::kReadLimit + 1024);

    peer->write_input("hear\n");
    EXPECT_TRUE(waitFor([&] { return connections_test::peerCount(*peer, "file-reply") == size_t(requests); }))
        << connections_test::peerCount(*peer, "file-reply") << " answers\n"
        << peer->output_so_far();
    EXPECT_FALSE(connections_test::peerLine(*peer, "chat-push-done").empty()) << peer->output_so_far();
    const std::vector<std::string> answers = peer->lines_starting("file-reply");
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(), [](const std::string& line) {
        return line.find(" status=reply") != std::string::npos;
    })) << peer->output_so_far();
    EXPECT_TRUE(live.connection->connected());
}

TEST(LiveConnect, DyingWhileConnectingAbortsQuietly)
{
    // The peer never answers the head, so the connect attempt is still
    // running when the connection is removed.
    test_support::QtMessageCapture debug;
    const auto peer = connections_test::startChatPeer({"--no-answer"});
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return connections_test::peerCount(*peer, "accepted") > 0; }));
    live.registry->removeConnection(live.id);
    EXPECT_TRUE(waitFor([&] { return debug.contains(QStringLiteral("... connect aborted")); }));
    EXPECT_TRUE(waitFor([&] { return debug.contains(QStringLiteral("Deleting autotransport:")); }));
    EXPECT_FALSE(debug.contains(QStringLiteral("Connection broken")));
}

}  // namespace
