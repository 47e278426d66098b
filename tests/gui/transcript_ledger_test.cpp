// The transcripts of one connection's chats count in its one budget: one
// long line in each of many chats does not multiply what the console keeps.
// Past the budget the oldest lines of the connection's chats give way, with
// the transcript's notice in their place, before a record is refused; a
// pane's bytes leave the ledger with the pane.
#include "gui_fixture.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "app/tovani_transcript_share.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_document_budget.h"
#include "model/tovani_connections.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_limits.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_waiting_lines.h"

#include <QtCore/QDateTime>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <malloc.h>
#include <memory>
#include <vector>

namespace gui_test {
namespace {

using KvoTovani::ChatWidget;
using KvoTovani::ChatWidgetData;

const QString olderLines = QStringLiteral("Older lines are not shown here; the chat's history keeps them.");

// What one line of `characters` letters is counted at, about.
qint64 lineBytes(qint64 characters)
{
    return KvoTovani::TranscriptShare::bytesOf(characters, 1);
}

// An ordinary text of `characters`: words of four letters.
QString words(qsizetype characters)
{
    return QStringLiteral("word ").repeated(characters / 5);
}

class TranscriptLedger : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        seam = &addConnection();
        ledger = seam->state->m_ledger;
    }

    void TearDown() override
    {
        panes.clear();
        KvoTovani::setProtocolLimits({});
        GuiTest::TearDown();
    }

    void lowerBudget(qint64 bytes)
    {
        KvoTovani::ProtocolLimits limits;
        limits.storedBytes = bytes;
        KvoTovani::setProtocolLimits(limits);
    }

    ChatWidget* openPane(const QString& chat)
    {
        seam->state->mychats.insert(chat);
        auto* chatData = new ChatWidgetData(seam->id, chat);
        panes.push_back(std::make_unique<ChatWidget>(chatData));
        chatData->pane = panes.back().get();
        chatData->setParent(panes.back().get());
        panes.back()->resize(500, 400);
        return panes.back().get();
    }

    // A pane whose transcript holds the long line, then a short one.
    ChatWidget* paneOfALongAndAShortLine(const QString& chat, const QString& longLine)
    {
        ChatWidget* pane = openPane(chat);
        pane->addLine(QDateTime::fromSecsSinceEpoch(1000), longLine);
        pane->addLine(QDateTime::fromSecsSinceEpoch(1001), QStringLiteral("short"));
        return pane;
    }

    static QString text(const ChatWidget* pane) { return pane->transcript()->document()->toPlainText(); }

    connections_test::SeamConnection* seam = nullptr;
    std::shared_ptr<KvoTovani::ByteLedger> ledger;
    std::vector<std::unique_ptr<ChatWidget>> panes;
};

TEST_F(TranscriptLedger, OneLongLineInManyChatsGivesWayOldestFirst)
{
    const qint64 budget = 4 * lineBytes(100000);
    lowerBudget(budget);
    const QString letters = words(100000);
    for (int chat = 0; chat < 12; ++chat) {
        ChatWidget* pane = openPane(QStringLiteral("c%1").arg(chat));
        pane->addLine(QDateTime::fromSecsSinceEpoch(1000 + chat), QStringLiteral("line %1 ").arg(chat) + letters);
    }
    ASSERT_TRUE(waitFor([&] { return ledger->held() <= budget; })) << ledger->held();

    // The oldest chats' lines left, each for the notice; the newest stay.
    EXPECT_EQ(text(panes.front().get()), olderLines);
    EXPECT_TRUE(text(panes.back().get()).startsWith("line 11 "));
    int kept = 0;
    for (const auto& pane : panes) {
        const QString shown = text(pane.get());
        EXPECT_TRUE(shown == olderLines || shown.contains(letters)) << shown.left(80).toStdString();
        kept += shown.contains(letters) ? 1 : 0;
    }
    EXPECT_GE(kept, 2);
    EXPECT_LE(kept, 4);
}

// Chats of ordinary short lines past the budget: the transcripts give way
// in the bytes they are counted in, about as much as the ledger asks, and
// each keeps its newest lines.
struct ShortLines {
    int chats;
    int lines;
    int characters;
};

class ShortLinesGiveWay : public TranscriptLedger, public ::testing::WithParamInterface<ShortLines> {};

TEST_P(ShortLinesGiveWay, KeepEveryTranscriptsNewestLinesAndGiveAboutWhatIsAsked)
{
    const ShortLines& shape = GetParam();
    const QString filler(shape.characters, QLatin1Char('x'));
    const auto lineText = [&](int chat, int line) {
        return QStringLiteral("c%1 l%2 ").arg(chat).arg(line) + filler.left(shape.characters - 10);
    };
    for (int chat = 0; chat < shape.chats; ++chat)
        openPane(QStringLiteral("c%1").arg(chat));
    // The chats' lines come in turns, as a busy desk's do.
    for (int line = 0; line < shape.lines; ++line) {
        for (int chat = 0; chat < shape.chats; ++chat)
            panes[chat]->addLine(QDateTime::fromSecsSinceEpoch(1000 + line * shape.chats + chat), lineText(chat, line));
    }
    settle();
    const qint64 all = ledger->held();
    const qint64 budget = all * 2 / 3;
    lowerBudget(budget);
    ledger->settle();

    const qint64 oneLine = lineBytes(shape.characters + 40);
    EXPECT_LE(ledger->held(), budget);
    // What was asked: down to the budget less its slack of a sixteenth.
    EXPECT_GE(ledger->held(), budget - budget / 16 - 4 * oneLine) << all;
    for (int chat = 0; chat < shape.chats; ++chat) {
        const QString shown = text(panes[chat].get());
        for (int line = shape.lines - 5; line < shape.lines; ++line)
            EXPECT_TRUE(shown.contains(lineText(chat, line)))
                << chat << " " << line << ": " << shown.left(80).toStdString();
    }
    EXPECT_TRUE(text(panes.front().get()).startsWith(olderLines));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShortLinesGiveWay,
                         ::testing::Values(ShortLines{10, 200, 40}, ShortLines{10, 60, 400}, ShortLines{3, 300, 40}));

// What the heap holds in use (glibc's own figure, arena and mapped blocks);
// 0 where another allocator stands in for glibc's (the sanitizers').
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Lines that gave way leave nothing behind: a document keeps the text that
// left it until it finds compacting worth it, which a transcript that gave
// its one line away never does, so what the transcripts hold stays within
// what the ledger counts.
TEST_F(TranscriptLedger, LinesThatGaveWayHoldNoHeap)
{
    if (heapInUse() == 0)
        GTEST_SKIP() << "the heap's figures are not glibc's here";
    const qint64 budget = 10 * lineBytes(100000);
    lowerBudget(budget);
    const QString letters = words(100000);
    constexpr int chats = 60;
    for (int chat = 0; chat < chats; ++chat)
        openPane(QStringLiteral("c%1").arg(chat));
    settle();
    const double before = heapInUse();
    for (int chat = 0; chat < chats; ++chat)
        panes[chat]->addLine(QDateTime::fromSecsSinceEpoch(1000 + chat),
                             QStringLiteral("line %1 ").arg(chat) + letters);
    ASSERT_TRUE(waitFor([&] { return ledger->held() <= budget; })) << ledger->held();
    settle();

    EXPECT_LE(heapInUse() - before, static_cast<double>(ledger->held()));
    EXPECT_TRUE(text(panes.back().get()).startsWith("line 59 "));
}

// A record that would pass the budget takes the place of transcript lines
// rather than being refused; a pane's share leaves with it.
TEST_F(TranscriptLedger, TranscriptLinesGiveWayBeforeARecordIsRefused)
{
    const qint64 budget = 3 * lineBytes(100000);
    lowerBudget(budget);
    const QString letters = words(100000);
    ChatWidget* first = paneOfALongAndAShortLine("c1", letters);
    ChatWidget* second = openPane("c2");
    second->addLine(QDateTime::fromSecsSinceEpoch(1002), letters);
    settle();
    ASSERT_GE(ledger->held(), 2 * lineBytes(100000));

    const KvoTovani::LineMap record{{"nick", QString(400000, QLatin1Char('n'))}};
    ASSERT_TRUE(seam->state->clients.admits("k1", record));
    seam->state->clients.insert("k1", record);
    EXPECT_LE(ledger->held(), budget);
    EXPECT_TRUE(text(first).startsWith(olderLines)) << text(first).left(80).toStdString();
    EXPECT_TRUE(text(first).endsWith("short"));

    const qint64 withPanes = ledger->held();
    panes.clear();
    EXPECT_LT(ledger->held(), withPanes);
    EXPECT_EQ(ledger->held(), seam->state->clients.bytes() + seam->state->users.bytes());
}

// A record larger than the whole budget is refused as it comes: no
// transcript gives a line for it.
TEST_F(TranscriptLedger, NoLineGivesWayForWhatNoGivingCouldAdmit)
{
    const qint64 budget = 3 * lineBytes(100000);
    lowerBudget(budget);
    const QString letters = words(100000);
    ChatWidget* first = paneOfALongAndAShortLine("c1", letters);
    settle();
    const qint64 held = ledger->held();

    const KvoTovani::LineMap record{{"nick", QString(int(budget), QLatin1Char('n'))}};
    EXPECT_FALSE(seam->state->clients.admits("k1", record));
    settle();
    EXPECT_EQ(ledger->held(), held);
    EXPECT_TRUE(text(first).startsWith(letters.left(100))) << text(first).left(80).toStdString();
}

// Lines that come faster than the layout gate measures them: while they
// wait there they count in their connection's ledger, and once they fill
// the connection's share the window takes no more of its batches (the
// transport then stops reading it); the batches go on as the gate hands the
// lines back, every line arrives and the queue's count goes back to zero.
class LinesFasterThanTheGate : public GuiTest {
protected:
    void TearDown() override
    {
        KvoTovani::setProtocolLimits({});
        GuiTest::TearDown();
    }
};

TEST_F(LinesFasterThanTheGate, TheConnectionWaitsWhileItsQueueIsPastItsShare)
{
    constexpr qint64 share = 128 * 1024;
    constexpr int payloads = 5;
    constexpr int linesPerPayload = 40;
    KvoTovani::ProtocolLimits limits;
    limits.waitingLineBytes = share;
    // A batch is dispatched in one turn, however slow the machine.
    limits.batchTurnMs = 600'000;
    KvoTovani::setProtocolLimits(limits);
    makeWindow();
    connections_test::SeamConnection& seam = addConnection();
    openChat(seam, QStringLiteral("c1"));
    const std::shared_ptr<KvoTovani::WaitingLines> queue = seam.state->m_waitingLines;
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = seam.state->m_ledger;

    // Plainly cheap lines, which no chat's share turns into another form,
    // handed back from the event loop: the whole batch is dispatched in the
    // one turn that received it, before any line is handed back.
    const QString filler = words(1900);
    const auto line = [&](int number) { return QStringLiteral("line %1 ").arg(number) + filler; };
    qint64 mostQueued = 0;
    int arrived = 0;
    bool countedInLedger = true;
    QObject probe;
    QObject::connect(KvoTovani::connections(), &KvoTovani::Connections::chatLine, &probe, [&] {
        ++arrived;
        mostQueued = std::max(mostQueued, queue->bytes());
        countedInLedger = countedInLedger && ledger->held() >= queue->bytes();
    });
    qint64 laterBytes = 0;
    for (int payload = 0; payload < payloads; ++payload) {
        QByteArray lines;
        for (int number = payload * linesPerPayload; number < (payload + 1) * linesPerPayload; ++number) {
            for (const QString& part : {QStringLiteral("!chat-line"), QStringLiteral("c1"), line(number),
                                        QStringLiteral("1700000000"), QStringLiteral("them"), QStringLiteral("0")})
                lines += KvoTovani::encodeLine(part);
        }
        laterBytes += payload > 0 ? lines.size() : 0;
        seam.connection->receiveOnSeam(lines);
    }

    // The first batch filled the queue; the others wait with the transport.
    EXPECT_TRUE(queue->full());
    EXPECT_EQ(arrived, linesPerPayload);
    EXPECT_EQ(seam.connection->queuedBytes(), laterBytes);
    EXPECT_GE(ledger->held(), queue->bytes());

    const QString last = line(payloads * linesPerPayload - 1);
    ASSERT_TRUE(waitFor([&] {
        const KvoTovani::ChatWidget* pane = window->getChatsWidget()->paneOf(seam.id, QStringLiteral("c1"));
        return pane && pane->transcript()->document()->toPlainText().contains(last) && queue->lines() == 0;
    }));
    EXPECT_EQ(arrived, payloads * linesPerPayload);
    EXPECT_TRUE(countedInLedger);
    // Within its share and one batch more.
    EXPECT_LE(mostQueued, share + linesPerPayload * KvoTovani::WaitingLines::bytesOf(line(0)));
    EXPECT_EQ(queue->bytes(), 0);
    EXPECT_EQ(seam.connection->queuedBytes(), 0);
}

// Another chat's long lines never hold the connection: past that chat's
// share of the queue, its further lines show in their plainest form at
// once, so the queue never fills and the open chat's word comes through
// while the other chat's first long lines are still measured.
TEST_F(LinesFasterThanTheGate, AnotherChatsLongLinesNeverHoldTheConnection)
{
    KvoTovani::ProtocolLimits limits;
    limits.waitingLineBytes = 1024 * 1024;
    limits.waitingChatBytes = 128 * 1024;
    // The batch is dispatched in one turn, however slow the machine.
    limits.batchTurnMs = 600'000;
    KvoTovani::setProtocolLimits(limits);
    makeWindow();
    connections_test::SeamConnection& seam = addConnection();
    openChat(seam, QStringLiteral("c1"));
    openChat(seam, QStringLiteral("c2"));
    const std::shared_ptr<KvoTovani::WaitingLines> queue = seam.state->m_waitingLines;
    qint64 mostQueued = 0;
    QObject probe;
    QObject::connect(KvoTovani::connections(), &KvoTovani::Connections::chatLine, &probe,
                     [&] { mostQueued = std::max(mostQueued, queue->bytes()); });

    constexpr int longLines = 30;
    QByteArray lines;
    const auto add = [&lines](const QString& chat, const QString& text) {
        for (const QString& part : {QStringLiteral("!chat-line"), chat, text, QStringLiteral("1700000000"),
                                    QStringLiteral("them"), QStringLiteral("0")})
            lines += KvoTovani::encodeLine(part);
    };
    for (int number = 0; number < longLines; ++number)
        add(QStringLiteral("c2"), QStringLiteral("long %1 ").arg(number) + words(20000));
    add(QStringLiteral("c1"), QStringLiteral("<span style=\"color:#c00000\">word</span>"));
    seam.connection->receiveOnSeam(lines);

    // Without the chat's share, 30 lines of 40 KB would fill the queue.
    EXPECT_GE(longLines * KvoTovani::WaitingLines::bytesOf(words(20000)), limits.waitingLineBytes);
    EXPECT_FALSE(queue->full());
    EXPECT_LT(mostQueued, limits.waitingLineBytes);
    EXPECT_EQ(seam.connection->queuedBytes(), 0);
    const auto shown = [&](const QString& chat) {
        const ChatWidget* pane = window->getChatsWidget()->paneOf(seam.id, chat);
        return pane ? pane->transcript()->document()->toPlainText() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("c1")).contains(QStringLiteral("word")); }));
    ASSERT_TRUE(waitFor([&] { return queue->lines() == 0; }));
    const QString last = shown(QStringLiteral("c2"));
    EXPECT_TRUE(last.contains(QStringLiteral("long %1 word").arg(longLines - 1))) << last.right(200).toStdString();
    EXPECT_TRUE(last.endsWith(KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory)))
        << last.right(200).toStdString();
}

// Past half the connection's queue every chat is past its share: a long
// line shows in its plainest form at once, a short one keeps its form.
TEST_F(LinesFasterThanTheGate, PastHalfTheQueueOnlyLongLinesTakeTheirPlainestForm)
{
    KvoTovani::ProtocolLimits limits;
    limits.waitingLineBytes = 1024 * 1024;
    limits.batchTurnMs = 600'000;
    KvoTovani::setProtocolLimits(limits);
    makeWindow();
    connections_test::SeamConnection& seam = addConnection();
    openChat(seam, QStringLiteral("c1"));
    const std::shared_ptr<KvoTovani::WaitingLines> queue = seam.state->m_waitingLines;
    // Another chat's lines, waiting as long as the test runs.
    const auto ballast = KvoTovani::WaitingLines::hold(queue, QStringLiteral("c2"), words(300'000));
    ASSERT_TRUE(queue->overShare(QStringLiteral("c1")));

    const QString shortLine = QStringLiteral("<span style=\"color:#c00000\">short</span>");
    const QString longLine = QStringLiteral("<span style=\"color:#c00000\">long</span> ") + words(5000);
    QByteArray lines;
    for (const QString& text : {shortLine, longLine}) {
        for (const QString& part : {QStringLiteral("!chat-line"), QStringLiteral("c1"), text, QStringLiteral("1700000000"),
                                    QStringLiteral("them"), QStringLiteral("0")})
            lines += KvoTovani::encodeLine(part);
    }
    seam.connection->receiveOnSeam(lines);
    const ChatWidget* pane = window->getChatsWidget()->paneOf(seam.id, QStringLiteral("c1"));
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(waitFor([&] { return queue->chat(QStringLiteral("c1")).lines == 0 && pane->transcript()->budget().pieces() == 2; }));
    QStringList shown;
    for (QTextBlock block = pane->transcript()->document()->begin(); block.isValid(); block = block.next()) {
        if (const KvoTovani::ChatLine* line = KvoTovani::chatLineOf(block))
            shown << line->html();
    }
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), shortLine);
    EXPECT_FALSE(shown.at(1).contains(QStringLiteral("color"))) << shown.at(1).left(100).toStdString();
    EXPECT_TRUE(shown.at(1).contains(KvoTovani::cutMark(KvoTovani::WholeText::InChatHistory)));
}

// A chat sent more lines at once than its transcript keeps: a line with
// enough of its chat's lines waiting behind it to fill the transcript would
// leave as they came, so it is left out unseen instead of being laid out
// first; the newest lines show, after the notice.
TEST_F(LinesFasterThanTheGate, LinesThatWouldLeaveAtOnceAreNeverLaidOut)
{
    KvoTovani::ProtocolLimits limits;
    // The batch is dispatched in one turn, however slow the machine.
    limits.batchTurnMs = 600'000;
    KvoTovani::setProtocolLimits(limits);
    makeWindow();
    connections_test::SeamConnection& seam = addConnection();
    openChat(seam, QStringLiteral("c1"));
    const ChatWidget* pane = window->getChatsWidget()->paneOf(seam.id, QStringLiteral("c1"));
    ASSERT_NE(pane, nullptr);
    int insertions = 0;
    QObject::connect(pane->transcript()->document(), &QTextDocument::contentsChange,
                     [&insertions](int, int, int added) { insertions += added > 0 ? 1 : 0; });

    const int sent = 3 * KvoTovani::chatDocumentLimits().maxBlocks;
    QByteArray lines;
    for (int number = 0; number < sent; ++number) {
        for (const QString& part : {QStringLiteral("!chat-line"), QStringLiteral("c1"), QStringLiteral("line %1").arg(number),
                                    QStringLiteral("1700000000"), QStringLiteral("them"), QStringLiteral("0")})
            lines += KvoTovani::encodeLine(part);
    }
    seam.connection->receiveOnSeam(lines);
    ASSERT_TRUE(waitFor([&] { return seam.state->m_waitingLines->lines() == 0; }));
    const QString shown = pane->transcript()->document()->toPlainText();
    EXPECT_TRUE(shown.startsWith(olderLines)) << shown.left(80).toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("line %1").arg(sent - 1)));
    // Each line laid out is one insertion, the notice one each time older
    // lines leave: no more than the transcript holds, not all sent.
    EXPECT_LE(insertions, KvoTovani::chatDocumentLimits().maxBlocks * 11 / 10);
}

}  // namespace
}  // namespace gui_test
