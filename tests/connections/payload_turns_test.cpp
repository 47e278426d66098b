// A received payload larger than one turn's share is dispatched over several
// turns of the event loop, in order: the commands after the share wait for
// the next turn, a payload received meanwhile waits for the one under way,
// and what is left of a payload whose connection went is dropped.
#include "dispatch_fixture.h"

#include "model/tovani_connection.h"
#include "model/tovani_limits.h"

#include <gtest/gtest.h>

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

}  // namespace
