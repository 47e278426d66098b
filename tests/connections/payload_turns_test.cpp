// A received payload larger than one turn's share is dispatched over several
// turns of the event loop, in order: the commands after the share wait for
// the next turn, a payload received meanwhile waits for the one under way,
// and what is left of a payload whose connection went is dropped. Long chat
// lines are bounded on workers ahead of their command, which waits for them.
#include "dispatch_fixture.h"

#include "model/tovani_bounding_holds.h"
#include "model/tovani_bounds_ahead.h"
#include "model/tovani_connection.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_limits.h"
#include "model/tovani_worker_pool.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

using connections_test::DispatchBench;
using connections_test::settle;
using connections_test::waitFor;
using KvoTovani::ProtocolLimits;

// One "!client-data" command per client, its lines with their breaks: 27
// units each for clients "k1".."k9".
QByteArray clientCommands(const QStringList& clients)
{
    QByteArray payload;
    for (const QString& client : clients) {
        for (const QString& line :
             {QStringLiteral("!client-data"), client, QStringLiteral("nick"), QStringLiteral("Name"), QString()})
            payload += KvoTovani::encodeLine(line);
    }
    return payload;
}

class PayloadTurns : public ::testing::Test {
protected:
    PayloadTurns()
    {
        ProtocolLimits limits;
        // Two commands a turn.
        limits.batchTurnUnits = 40;
        KvoTovani::setProtocolLimits(limits);
    }
    ~PayloadTurns() override { KvoTovani::setProtocolLimits({}); }

    QStringList clientsNew() const { return bench.signalsSeen.filter(QStringLiteral("clientNew(")); }

    DispatchBench bench;
};

TEST_F(PayloadTurns, ALargePayloadIsDispatchedOverSeveralTurnsInOrder)
{
    bench.seam->connection->receiveOnSeam(clientCommands({"k1", "k2", "k3", "k4", "k5"}));
    // The first turn ends at its share, before the last command.
    EXPECT_LT(clientsNew().size(), 5);
    ASSERT_TRUE(waitFor([&] { return clientsNew().size() == 5; }));
    EXPECT_EQ(
        clientsNew(),
        QStringList({"clientNew(1,k1)", "clientNew(1,k2)", "clientNew(1,k3)", "clientNew(1,k4)", "clientNew(1,k5)"}));
}

TEST_F(PayloadTurns, APayloadReceivedMeanwhileWaitsForTheOneUnderWay)
{
    bench.seam->connection->receiveOnSeam(clientCommands({"k1", "k2", "k3", "k4"}));
    bench.seam->connection->receiveOnSeam(clientCommands({"k5"}));
    bench.seam->connection->receiveOnSeam(clientCommands({"k6", "k7", "k8"}));
    ASSERT_TRUE(waitFor([&] { return clientsNew().size() == 8; }));
    QStringList expected;
    for (int client = 1; client <= 8; ++client)
        expected << QStringLiteral("clientNew(1,k%1)").arg(client);
    EXPECT_EQ(clientsNew(), expected);
    settle();
    EXPECT_EQ(clientsNew().size(), 8);
}

TEST_F(PayloadTurns, WhatIsLeftOfAPayloadGoesWithItsConnection)
{
    bench.seam->connection->receiveOnSeam(clientCommands({"k1", "k2", "k3", "k4", "k5", "k6"}));
    const qsizetype dispatched = clientsNew().size();
    ASSERT_LT(dispatched, 6);
    bench.registry->removeConnection(bench.seam->id);
    settle();
    EXPECT_EQ(clientsNew().size(), dispatched);
    EXPECT_EQ(bench.registry->connection(1), nullptr);
}

TEST_F(PayloadTurns, APayloadWithinTheShareIsDispatchedAtOnce)
{
    bench.seam->connection->receiveOnSeam(clientCommands({"k1"}));
    EXPECT_EQ(clientsNew(), QStringList({"clientNew(1,k1)"}));
    EXPECT_EQ(bench.state->clientName("k1"), "Name");
}

// Chat lines of the payload of BoundsAheadTurns: a run past the run bound,
// a short line, words in bold and a table around words, both longer than
// what is bounded where it is dispatched.
const QStringList aheadTexts = {
    QString(5000, QLatin1Char('x')),
    QStringLiteral("short"),
    QStringLiteral("<b>") + QStringLiteral("word ").repeated(2000) + QStringLiteral("</b>"),
    QStringLiteral("<table><tr><td>") + QStringLiteral("cell ").repeated(1000) + QStringLiteral("</td></tr></table>"),
};

QByteArray chatLineCommands(const QStringList& texts)
{
    QByteArray payload;
    for (const QString& text : texts) {
        for (const QString& line : {QStringLiteral("!chat-line"), QStringLiteral("c"), text,
                                    QStringLiteral("1700000000"), QStringLiteral("them"), QStringLiteral("0")})
            payload += KvoTovani::encodeLine(line);
        // A command between the lines keeps its place too.
        payload += clientCommands({QStringLiteral("k%1").arg(texts.indexOf(text) + 1)});
    }
    return payload;
}

class BoundsAheadTurns : public ::testing::Test {
protected:
    BoundsAheadTurns()
    {
        QObject::connect(bench.registry.get(), &KvoTovani::Connections::chatLine, bench.registry.get(),
                         [this](int, const QString&, const QDateTime&, const QString& text) { seen << text; });
        QObject::connect(bench.registry.get(), &KvoTovani::Connections::clientNew, bench.registry.get(),
                         [this](int, const QString& client) { seen << client; });
    }

    DispatchBench bench;
    QStringList seen;
};

TEST_F(BoundsAheadTurns, LongChatLinesComeInTheServersOrderAsTheBoundsWriteThem)
{
    QStringList expected;
    for (qsizetype index = 0; index < aheadTexts.size(); ++index) {
        expected << KvoTovani::htmlWithinBounds(aheadTexts.at(index), "Chat line");
        expected << QStringLiteral("k%1").arg(index + 1);
    }
    ASSERT_NE(expected.first(), aheadTexts.first());
    const qint64 heldBefore = bench.state->m_ledger->held();
    bench.seam->connection->receiveOnSeam(chatLineCommands(aheadTexts));
    // The first line is being bounded on a worker: nothing ran, and what
    // the workers write is counted against the connection.
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_GE(bench.state->m_ledger->held() - heldBefore, 2 * qint64{aheadTexts.first().size()});
    ASSERT_TRUE(waitFor([&] { return seen.size() == expected.size(); }));
    EXPECT_EQ(seen, expected);
    settle();
    EXPECT_EQ(seen, expected);
    // What stays counted is the clients' records, not the lines' copies.
    EXPECT_LT(bench.state->m_ledger->held() - heldBefore, qint64{aheadTexts.first().size()});
}

// A connection whose dispatch waited too long for bounding of late: its
// long lines come at once in their plainest form, each in its place, with no
// worker to wait for; a short one keeps its form.
TEST_F(BoundsAheadTurns, LongLinesOfAConnectionBehindOnBoundingComePlainestAtOnce)
{
    qint64 now = 0;
    KvoTovani::BoundingHolds& holds = *bench.state->m_boundingHolds;
    holds.setClock([&now] { return now; });
    holds.waitBegan();
    now += 2 * KvoTovani::BoundingHolds::allowanceNs;
    holds.waitEnded();
    ASSERT_TRUE(holds.behind());
    bench.seam->connection->receiveOnSeam(chatLineCommands(aheadTexts));
    QStringList expected;
    for (qsizetype index = 0; index < aheadTexts.size(); ++index) {
        const QString& text = aheadTexts.at(index);
        expected << (text.size() > KvoTovani::BoundsAhead::aheadLength
                         ? KvoTovani::plainestHtml(text, KvoTovani::LayoutWidths())
                         : KvoTovani::htmlWithinBounds(text, "Chat line"));
        expected << QStringLiteral("k%1").arg(index + 1);
    }
    // Dispatched in the turns the payload takes, none waiting for a worker.
    settle();
    EXPECT_EQ(seen, expected);
    // The connection outlives this clock.
    holds.setClock({});
}

TEST_F(BoundsAheadTurns, LinesBoundedAheadGoWithTheirConnection)
{
    bench.seam->connection->receiveOnSeam(chatLineCommands(aheadTexts));
    ASSERT_TRUE(seen.isEmpty());
    bench.registry->removeConnection(bench.seam->id);
    settle();
    EXPECT_TRUE(seen.isEmpty());
}

// At most `window` lines are bounded and not yet taken; a line the look
// took for a chat line's command, but which is another command's argument,
// holds no place once the dispatch has passed it. The dispatch's wait for a
// line lasts until the line is bounded, not until the dispatch comes back.
TEST(BoundsAhead, KeepsItsWindowAndForgetsWhatTheDispatchPassed)
{
    KvoTovani::WorkerPool pool(QStringLiteral("bounds"), 1);
    auto ledger = std::make_shared<KvoTovani::ByteLedger>(1);
    int wakes = 0;
    qint64 now = 0;
    auto holds = std::make_shared<KvoTovani::BoundingHolds>([&now] { return now; });
    KvoTovani::BoundsAhead ahead(
        pool, 1, KvoTovani::chatLineLimits, KvoTovani::LedgerShare(ledger), [&wakes] { ++wakes; }, {}, holds);
    const QString first = QStringLiteral("first ").repeated(1000);
    const QString second = QStringLiteral("second ").repeated(1000);
    // 0: a command whose arguments (1-3) look like a chat line's.
    const KvoTovani::LineList lines = {QStringLiteral("!other"), QStringLiteral("!chat-line"), QStringLiteral("c"),
                                       first, QStringLiteral("!chat-line"), QStringLiteral("c"), second,
                                       QStringLiteral("0"), QString(), QString()};
    EXPECT_TRUE(ahead.mayRun(lines, 0));
    EXPECT_EQ(ledger->held(), 2 * qint64{first.size()} + 512);
    EXPECT_FALSE(ahead.take(first).has_value());
    EXPECT_FALSE(ahead.mayRun(lines, 4));
    EXPECT_TRUE(ahead.waiting());
    EXPECT_EQ(ledger->held(), 2 * qint64{second.size()} + 512);
    constexpr qint64 ms = 1'000'000;
    now = 400 * ms;
    ASSERT_TRUE(waitFor([&] { return wakes > 0 && !ahead.waiting(); }));
    now = 1000 * ms;
    EXPECT_TRUE(ahead.mayRun(lines, 4));
    // 400 ms waited, a quarter of 1,000 ms drained.
    EXPECT_EQ(holds->heldNs(), 150 * ms);
    const std::optional<QString> taken = ahead.take(second);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, KvoTovani::htmlWithinBounds(second, "Chat line"));
    EXPECT_EQ(ledger->held(), 0);
    pool.waitForDone();
}

// Two "!chat-line" commands, at 0 and 6.
KvoTovani::LineList twoChatLines(const QString& firstChat, const QString& first, const QString& secondChat,
                                 const QString& second)
{
    return {QStringLiteral("!chat-line"), firstChat,  first,  QStringLiteral("0"), QString(), QString(),
            QStringLiteral("!chat-line"), secondChat, second, QStringLiteral("0"), QString(), QString()};
}

// A long line of a chat the dispatch passes over (one past its share of
// lines waiting to be shown) is not bounded ahead, and its command never
// waits; the other chat's line is bounded as before.
TEST(BoundsAhead, PassesOverTheLinesOfAChatItIsToldTo)
{
    KvoTovani::WorkerPool pool(QStringLiteral("bounds"), 1);
    auto ledger = std::make_shared<KvoTovani::ByteLedger>(1);
    int wakes = 0;
    KvoTovani::BoundsAhead ahead(
        pool, 2, KvoTovani::chatLineLimits, KvoTovani::LedgerShare(ledger), [&wakes] { ++wakes; },
        [](const QString& chat) { return chat == QStringLiteral("full"); });
    const QString passed = QStringLiteral("passed ").repeated(1000);
    const QString bounded = QStringLiteral("bounded ").repeated(1000);
    const KvoTovani::LineList lines =
        twoChatLines(QStringLiteral("full"), passed, QStringLiteral("other"), bounded);
    EXPECT_TRUE(ahead.mayRun(lines, 0));
    EXPECT_FALSE(ahead.take(passed).has_value());
    EXPECT_EQ(ledger->held(), 2 * qint64{bounded.size()} + 512);
    ASSERT_TRUE(waitFor([&] { return wakes > 0; }));
    EXPECT_TRUE(ahead.mayRun(lines, 6));
    EXPECT_EQ(ahead.take(bounded), KvoTovani::htmlWithinBounds(bounded, "Chat line"));
    pool.waitForDone();
}

// A chat that passed its share while its line was being bounded: the
// command does not wait for the worker, which is busy elsewhere.
TEST(BoundsAhead, StopsWaitingForALineOfAChatPassedOverSince)
{
    KvoTovani::WorkerPool pool(QStringLiteral("bounds"), 1);
    std::promise<void> release;
    pool.start([busy = release.get_future().share()] { busy.wait(); });
    bool full = false;
    KvoTovani::BoundsAhead ahead(
        pool, 2, KvoTovani::chatLineLimits, KvoTovani::LedgerShare(std::make_shared<KvoTovani::ByteLedger>(1)), [] {},
        [&full](const QString&) { return full; });
    const QString text = QStringLiteral("long ").repeated(1000);
    const KvoTovani::LineList lines = {QStringLiteral("!other"), QStringLiteral("!chat-line"), QStringLiteral("c"),
                                       text,                     QStringLiteral("0"),          QString(),
                                       QString()};
    EXPECT_TRUE(ahead.mayRun(lines, 0));
    EXPECT_FALSE(ahead.mayRun(lines, 1));
    full = true;
    EXPECT_TRUE(ahead.mayRun(lines, 1));
    EXPECT_FALSE(ahead.waiting());
    EXPECT_FALSE(ahead.take(text).has_value());
    release.set_value();
    pool.waitForDone();
}

// The dispatch waits for a line on a worker busy elsewhere: the wait is
// told to the holds as it goes, and once they are behind the line is
// passed over (its plainest form shown), as is the next long line, which
// never starts; the wait ends there.
TEST(BoundsAhead, PassesOverLongLinesOnceTheDispatchWaitedTooLong)
{
    KvoTovani::WorkerPool pool(QStringLiteral("bounds"), 1);
    std::promise<void> release;
    pool.start([busy = release.get_future().share()] { busy.wait(); });
    qint64 now = 0;
    auto holds = std::make_shared<KvoTovani::BoundingHolds>([&now] { return now; });
    KvoTovani::BoundsAhead ahead(
        pool, 1, KvoTovani::chatLineLimits, KvoTovani::LedgerShare(std::make_shared<KvoTovani::ByteLedger>(1)), [] {},
        [&holds](const QString&) { return holds->behind(); }, holds);
    const QString first = QStringLiteral("first ").repeated(1000);
    const QString second = QStringLiteral("second ").repeated(1000);
    const KvoTovani::LineList lines = twoChatLines(QStringLiteral("a"), first, QStringLiteral("b"), second);
    EXPECT_FALSE(ahead.mayRun(lines, 0));
    now += KvoTovani::BoundingHolds::allowanceNs;
    EXPECT_FALSE(ahead.mayRun(lines, 0));
    EXPECT_FALSE(holds->behind());
    now += KvoTovani::BoundingHolds::allowanceNs / 2;
    ASSERT_TRUE(holds->behind());
    EXPECT_TRUE(ahead.mayRun(lines, 0));
    EXPECT_FALSE(ahead.take(first).has_value());
    EXPECT_TRUE(ahead.passedOver(first));
    EXPECT_FALSE(ahead.passedOver(second));
    EXPECT_TRUE(ahead.mayRun(lines, 6));
    EXPECT_TRUE(ahead.passedOver(second));
    // No longer waiting: what the holds have drains as time goes.
    const qint64 held = holds->heldNs();
    now += 4 * KvoTovani::BoundingHolds::allowanceNs;
    EXPECT_EQ(holds->heldNs(), std::max<qint64>(0, held - KvoTovani::BoundingHolds::allowanceNs));
    release.set_value();
    pool.waitForDone();
}

// The holds as a leaky bucket: waits add their length, a quarter of all the
// time that passes drains away; behind once past the allowance.
TEST(BoundingHolds, CountWaitsLessAQuarterOfTheTime)
{
    constexpr qint64 ms = 1'000'000;
    struct Step {
        qint64 waitMs;  // a wait this long
        qint64 idleMs;  // then no wait this long
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int repeat;
        qint64 heldMs;  // at the end
        bool behindAtSomeEnd;  // at the end of some wait
    };
    const std::vector<Case> cases = {
        {"one wait within", {{1200, 0}}, 1, 900, false},
        {"one wait past", {{1400, 0}}, 1, 1050, true},
        {"then drained back", {{1400, 200}}, 1, 1000, true},
        {"a quarter of the time, for a minute", {{100, 300}}, 150, 0, false},
        {"half of the time", {{200, 200}}, 12, 1200, true},
        {"long idle empties", {{900, 10000}}, 1, 0, false},
    };
    for (const Case& test : cases) {
        qint64 now = 0;
        KvoTovani::BoundingHolds holds([&now] { return now; });
        bool behind = false;
        for (int round = 0; round < test.repeat; ++round) {
            for (const Step& step : test.steps) {
                holds.waitBegan();
                // A second word of the same wait changes nothing.
                holds.waitBegan();
                now += step.waitMs * ms;
                behind |= holds.behind();
                holds.waitEnded();
                now += step.idleMs * ms;
            }
        }
        EXPECT_EQ(holds.heldNs(), test.heldMs * ms) << test.name;
        EXPECT_EQ(behind, test.behindAtSomeEnd) << test.name;
        EXPECT_EQ(holds.behind(), holds.heldNs() > KvoTovani::BoundingHolds::allowanceNs) << test.name;
    }
}

}  // namespace
