// One budget of bytes per connection: what the server sent about its
// clients, supporters, own chats and canned responses counts in the
// connection's ledger as it is stored, replaced and removed; the texts of
// many chats are refused past the budget like records; the ledger reads
// zero once everything is gone, and is emptied with its connection.
#include "dispatch_fixture.h"

#include "model/tovani_byte_ledger.h"
#include "model/tovani_document_budget.h"
#include "model/tovani_limits.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_waiting_lines.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using connections_test::DispatchBench;
using KvoTovani::ConnectionState;
using KvoTovani::ProtocolLimits;

QString units(qsizetype count, char letter = 'x')
{
    return QString(count, QLatin1Char(letter));
}

// What the model holds that the ledger counts, summed from the containers.
qint64 counted(const ConnectionState& s)
{
    return s.clients.bytes() + s.waiting_for.bytes() + s.users.bytes() + s.user_filters.bytes() +
        s.chat_http_notification.bytes() + s.chat_customization.bytes() + s.chat_supporter.bytes() +
        s.chat_client_nick.bytes();
}

class Ledger : public ::testing::Test {
protected:
    ~Ledger() override { KvoTovani::setProtocolLimits({}); }

    void lowerBudget(qint64 bytes)
    {
        ProtocolLimits limits;
        limits.storedBytes = bytes;
        KvoTovani::setProtocolLimits(limits);
    }

    QStringList notices() const { return bench.hooks.calls.filter(QRegularExpression("^limitReached\\(1,")); }

    DispatchBench bench;
};

// Four texts of each own chat, as a server may send them for every chat:
// past the budget the rest is refused, one notice shows, and the
// connection goes on.
TEST_F(Ledger, TextsOfManyChatsAreRefusedPastTheBudget)
{
    lowerBudget(64 * 1024);
    QStringList batch;
    for (int chat = 0; chat < 40; ++chat) {
        const QString id = QStringLiteral("c%1").arg(chat);
        bench.state->mychats.insert(id);
        batch << "!chat-http-notification" << id << units(1000, 'a') << "!chat-customization" << id << units(1000, 'b')
              << "!chat-supporter" << id << units(1000, 'c') << "!chat-meta" << id << "is_client"
              << "1"
              << "nick" << units(1000, 'd') << "";
    }
    batch << "!domain-name"
          << "after";
    bench.feed(batch);

    qint64 kept = 0;
    for (const auto* texts : {&bench.state->chat_http_notification.map(), &bench.state->chat_customization.map(),
                              &bench.state->chat_supporter.map(), &bench.state->chat_client_nick.map()}) {
        for (const QString& text : *texts)
            kept += text.size();
    }
    EXPECT_GT(kept, 0);
    // Two bytes a character, held within the budget.
    EXPECT_LT(2 * kept, 64 * 1024);
    EXPECT_LE(bench.state->m_ledger->held(), 64 * 1024);
    EXPECT_EQ(notices().size(), 1) << bench.hooks.calls.join(" | ").toStdString();
    EXPECT_EQ(bench.state->domain_name, "after");
    // A text refused whole: none is cut.
    for (const QString& text : bench.state->chat_customization)
        EXPECT_EQ(text.size(), 1000);
}

// Every change counts what it stores and gives back what it replaces or
// removes, whatever the order; the ledger is the sum of what is held, and
// nothing once it is all gone.
TEST_F(Ledger, CountsWhatIsStoredReplacedAndRemoved)
{
    bench.state->mychats.insert("d");
    bench.feed({"!client-data",
                "k1",
                "nick",
                units(300),
                "",
                "!client-data",
                "k1",
                "nick",
                units(20),
                "",
                "!client-data-update",
                "k1",
                "city",
                units(50),
                "!waiting-for",
                "k1",
                "Ann",
                "Bob",
                "",
                "!waiting-for",
                "k1",
                "Cy",
                "",
                "!client-data",
                "k2",
                "nick",
                "Dora",
                "",
                "!domain-user",
                "u1",
                "nick",
                units(40),
                "",
                "!domain-user-filters",
                "u1",
                "f",
                "g",
                "",
                "!domain-user-chats",
                "u1",
                "c",
                "d",
                "",
                "!domain-user-chats",
                "u1",
                "d",
                "",
                "!chat-http-notification",
                "c",
                "a=1",
                "!chat-http-notification",
                "c",
                "a=12",
                "!chat-customization",
                "d",
                units(30),
                "!chat-supporter",
                "c",
                "u1",
                "!chat-meta",
                "c",
                "is_client",
                "1",
                "nick",
                "Vic",
                "",
                "!chat-meta",
                "d",
                "is_client",
                "1",
                "nick",
                "Val",
                "",
                "!canned-data",
                "r1",
                "text",
                units(100),
                "",
                "!canned-data",
                "r1",
                "text",
                units(10),
                ""});
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = bench.state->m_ledger;
    const qint64 expected = counted(*bench.state) + bench.state->user_chats.bytesOf("u1") +
        KvoTovani::CountedCannedSet::bytesOf("r1", bench.state->canned.value("r1")) +
        static_cast<qint64>(bench.state->canned.wordTableBytes());
    EXPECT_GT(expected, 0);
    EXPECT_EQ(ledger->held(), expected);

    // The meta of a chat no longer a client's, the chats left, the records
    // gone: nothing is held.
    bench.feed({"!chat-meta", "c", "", "!client-gone", "k1", "!client-gone", "k2", "!domain-user-gone", "u1",
                "!canned-data", "r1", ""});
    bench.registry->leaveChat(1, "c");
    bench.registry->leaveChat(1, "d");
    EXPECT_EQ(ledger->held(), 0);
}

TEST_F(Ledger, ANewLoginAndTheConnectionsEndEmptyIt)
{
    bench.feed({"!client-data", "k1", "nick", units(300), "", "!canned-data", "r1", "text", units(100), "",
                "!chat-supporter", "c", "u1"});
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = bench.state->m_ledger;
    EXPECT_GT(ledger->held(), 0);
    bench.feed({"!clear", "me", "", "", ""});
    EXPECT_EQ(ledger->held(), 0);

    bench.feed({"!client-data", "k1", "nick", units(300), "", "!domain-user", "u1", "nick", "Ann", ""});
    EXPECT_GT(ledger->held(), 0);
    const qint64 before = ledger->held();
    bench.registry->removeConnection(bench.seam->id);
    connections_test::settle();
    EXPECT_GT(before, 0);
    EXPECT_EQ(ledger->held(), 0);
}

// A received batch counts while the transport holds it for the window and
// while it is dispatched, and leaves the ledger once it is done.
TEST_F(Ledger, ReceivedBatchesCountUntilTheyAreDispatched)
{
    ProtocolLimits limits;
    limits.batchTurnUnits = 1000;
    KvoTovani::setProtocolLimits(limits);
    const auto payloadOf = [](int first) {
        QByteArray payload;
        for (int client = first; client < first + 50; ++client)
            payload += KvoTovani::encodeLine("!client-data") +
                KvoTovani::encodeLine(QStringLiteral("k%1").arg(client)) + KvoTovani::encodeLine("nick") +
                KvoTovani::encodeLine(units(100)) + KvoTovani::encodeLine("");
        payload.chop(2);
        return payload;
    };
    const QByteArray first = payloadOf(0);
    const QByteArray second = payloadOf(50);
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = bench.state->m_ledger;
    bench.seam->connection->receiveOnSeam(first);
    bench.seam->connection->receiveOnSeam(second);
    // The first under way, the second waiting for it.
    for (int turn = 0; turn < 1000 && bench.state->clients.isEmpty(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_GT(bench.state->clients.size(), 0);
    ASSERT_LT(bench.state->clients.size(), 100);
    EXPECT_GE(ledger->held() - counted(*bench.state), 3 * first.size() + second.size());

    ASSERT_TRUE(connections_test::waitFor([&] { return bench.state->clients.size() == 100; }));
    connections_test::settle();
    EXPECT_EQ(ledger->held(), counted(*bench.state));
}

// The resident pages of the process, in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Memory counted in a connection's ledger goes back to the system once it
// leaves, even where the allocator keeps it between blocks still in use (as
// a batch's lines and layouts leave it, among what the model keeps): once
// the model and the event loop have been quiet for a second.
struct HandBackCase {
    const char* name;
    qint64 bytes;
};

class FreedMemory : public ::testing::TestWithParam<HandBackCase> {};

TEST_P(FreedMemory, GoesBackToTheSystemOnceItLeavesTheLedger)
{
    // glibc's figure of what it holds free; the sanitizers' allocators give none.
    if (mallinfo2().arena == 0)
        GTEST_SKIP() << "the heap's figures are not glibc's here";
    const qint64 bytes = GetParam().bytes;
    constexpr qint64 block = 64 * 1024;
    // Every other block stays, so that the heap cannot shrink past the
    // free ones.
    std::vector<std::unique_ptr<char[]>> freed;
    std::vector<std::unique_ptr<char[]>> kept;
    for (qint64 n = 0; n < bytes / block; ++n) {
        for (auto* blocks : {&freed, &kept}) {
            blocks->emplace_back(new char[block]);
            std::memset(blocks->back().get(), 1, block);
        }
    }
    auto ledger = std::make_shared<KvoTovani::ByteLedger>(1);
    KvoTovani::LedgerShare share(ledger);
    share.set(bytes);
    const qint64 before = residentBytes();
    freed.clear();
    ASSERT_GE(static_cast<qint64>(mallinfo2().fordblks), bytes * 3 / 4);
    share.set(0);
    EXPECT_TRUE(connections_test::waitFor([&] { return residentBytes() < before - bytes / 2; }))
        << "resident before " << before << ", now " << residentBytes();
}

INSTANTIATE_TEST_SUITE_P(Ledger, FreedMemory,
                         testing::Values(HandBackCase{"many_megabytes", 32 * 1024 * 1024},
                                         HandBackCase{"two_megabytes", 2 * 1024 * 1024}),
                         [](const testing::TestParamInfo<HandBackCase>& tp) { return std::string(tp.param.name); });

// A line waiting in the layout gate counts in its connection's ledger
// until it is handed back or dropped, once either way; the queue is full
// past its share and says once when it is back within it; a chat is
// forgotten once none of its lines waits.
TEST(WaitingLines, CountInTheLedgerUntilHandedBackOrDropped)
{
    ProtocolLimits limits;
    const QString html = units(1000);
    limits.waitingLineBytes = 2 * KvoTovani::WaitingLines::bytesOf(html);
    KvoTovani::setProtocolLimits(limits);
    const auto ledger = std::make_shared<KvoTovani::ByteLedger>(1);
    const auto queue = std::make_shared<KvoTovani::WaitingLines>(ledger);
    int drained = 0;
    queue->setDrained([&] { ++drained; });

    auto handedBack = KvoTovani::WaitingLines::hold(queue, QStringLiteral("ch1"), html);
    auto dropped = KvoTovani::WaitingLines::hold(queue, QStringLiteral("ch2"), html);
    EXPECT_TRUE(queue->full());
    EXPECT_EQ(queue->lines(), 2);
    EXPECT_EQ(queue->chats(), 2);
    EXPECT_EQ(ledger->held(), 2 * KvoTovani::WaitingLines::bytesOf(html));
    EXPECT_GE(ledger->held(), 2 * 2 * html.size());

    handedBack->release();
    handedBack->release();
    EXPECT_FALSE(queue->full());
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(ledger->held(), KvoTovani::WaitingLines::bytesOf(html));
    handedBack.reset();
    dropped.reset();
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(queue->bytes(), 0);
    EXPECT_EQ(queue->lines(), 0);
    EXPECT_EQ(queue->chats(), 0);
    EXPECT_EQ(ledger->held(), 0);
    KvoTovani::setProtocolLimits({});
}

// A chat is past its share on its own lines, or once the connection's
// queue is half full, whoever filled it.
TEST(WaitingLines, AChatIsPastItsShareOnItsOwnLinesOrWhenTheQueueIsHalfFull)
{
    ProtocolLimits limits;
    const QString html = units(1000);
    const qint64 line = KvoTovani::WaitingLines::bytesOf(html);
    limits.waitingChatBytes = 2 * line;
    limits.waitingLineBytes = 10 * line;
    KvoTovani::setProtocolLimits(limits);
    const auto queue = std::make_shared<KvoTovani::WaitingLines>(std::make_shared<KvoTovani::ByteLedger>(1));
    std::vector<std::shared_ptr<KvoTovani::WaitingLines::Line>> held;
    const auto hold = [&](const char* chat, int lines) {
        for (int count = 0; count < lines; ++count)
            held.push_back(KvoTovani::WaitingLines::hold(queue, QString::fromLatin1(chat), html));
    };
    hold("ch1", 1);
    EXPECT_FALSE(queue->overShare(QStringLiteral("ch1")));
    hold("ch1", 1);
    EXPECT_TRUE(queue->overShare(QStringLiteral("ch1")));
    EXPECT_FALSE(queue->overShare(QStringLiteral("ch2")));
    hold("ch2", 1);
    hold("ch3", 1);
    EXPECT_FALSE(queue->overShare(QStringLiteral("ch4")));
    hold("ch3", 1);
    EXPECT_TRUE(queue->overShare(QStringLiteral("ch4")));
    held.clear();
    EXPECT_FALSE(queue->overShare(QStringLiteral("ch1")));
    KvoTovani::setProtocolLimits({});
}

// What a chat's waiting lines would show is counted at most as a document
// counts it (text outside tags, an entity one character, a marker none),
// a typing notice not at all; lines that would fill a document on their
// own are known, by their number or their characters.
TEST(WaitingLines, KnowWhenAChatsLinesWouldFillADocument)
{
    const auto queue = std::make_shared<KvoTovani::WaitingLines>(std::make_shared<KvoTovani::ByteLedger>(1));
    const QString chat = QStringLiteral("c1");
    const auto notice = KvoTovani::WaitingLines::holdNotice(queue, chat, units(300000));
    const auto marked = KvoTovani::WaitingLines::hold(
        queue, chat, QStringLiteral("<b>Ann</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->a &amp; b<br>c<--!TXTE!-->"));
    EXPECT_EQ(queue->chat(chat).lines, 1);
    EXPECT_EQ(queue->chat(chat).characters, QStringLiteral("Ann []: a & bc").size());
    EXPECT_FALSE(queue->fillADocument(chat));

    const KvoTovani::DocumentLimits limits = KvoTovani::chatDocumentLimits();
    std::vector<std::shared_ptr<KvoTovani::WaitingLines::Line>> many;
    for (int line = 1; line < limits.maxBlocks; ++line)
        many.push_back(KvoTovani::WaitingLines::hold(queue, chat, QStringLiteral("x")));
    EXPECT_TRUE(queue->fillADocument(chat));
    many.pop_back();
    EXPECT_FALSE(queue->fillADocument(chat));
    const auto longLine = KvoTovani::WaitingLines::hold(queue, chat, units(limits.maxCharacters));
    EXPECT_TRUE(queue->fillADocument(chat));
    EXPECT_FALSE(queue->fillADocument(QStringLiteral("c2")));
}

}  // namespace
