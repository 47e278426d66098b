// The registry's view queries: connection names and rows, client rows by
// connection, waiting clients across connections, chat-history names and the
// custom client fields.
#include "dispatch_fixture.h"

#include "model/tovani_connection.h"

#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

using connections_test::DispatchBench;
using connections_test::SeamConnection;
using KvoTovani::ConnectionClient;
using KvoTovani::Connections;

// The expected texts in these tests are the English sources, so they hold only while no
// translation is loaded for this context.
const char* const context = "KvoTovani::ClientList";

// QIcon has no equality operator, so icons are compared by what they draw at one fixed size.
QImage pixels(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

QImage pixels(const char* path)
{
    return pixels(QIcon(QString::fromLatin1(path)));
}

TEST(ConnectionNames, DescriptionElseUserAtServerAsConfigured)
{
    DispatchBench bench;
    KvoTovani::Connection* conn = bench.seam->connection;
    conn->user = "ann";
    conn->server = "chat.example:443/direct,http";
    EXPECT_EQ(bench.registry->niceNameForConnection(1), "ann@chat.example:443/direct,http");
    conn->description = "Support desk";
    // User and server are still set, so this shows that the description takes precedence over
    // them.
    EXPECT_EQ(bench.registry->niceNameForConnection(1), "Support desk");
    // No connection has the id 5; an unknown id gives an empty name.
    EXPECT_EQ(bench.registry->niceNameForConnection(5), "");
}

TEST(ConnectionRows, TextAndIconFollowTheEffectiveStatus)
{
    DispatchBench bench;
    bench.seam->connection->description = "Desk";
    QString text;
    QIcon icon;
    // Logged in on the model but the transport never confirmed: between states.
    bench.state->status = KvoTovani::ConnectionState::Status::Busy;
    bench.registry->connectionData(context, 1, &text, &icon);
    EXPECT_EQ(text, "Desk");
    EXPECT_EQ(pixels(icon), pixels(":/tovani_icons/gear.png"));

    bench.state->logged_in = false;
    bench.state->status = KvoTovani::ConnectionState::Status::Offline;
    bench.registry->connectionData(context, 1, &text, &icon);
    EXPECT_EQ(text, "Desk (offline)");
    EXPECT_EQ(pixels(icon), pixels(":/tovani_icons/offline.png"));

    // Status and login are now the same as in the first case. Only the confirmed transport
    // differs, and it alone brings the "(busy)" suffix and the connection icon.
    bench.seam->connection->setSeamConnected(true);
    bench.state->logged_in = true;
    bench.state->status = KvoTovani::ConnectionState::Status::Busy;
    bench.registry->connectionData(context, 1, &text, &icon);
    EXPECT_EQ(text, "Desk (busy)");
    EXPECT_EQ(pixels(icon), pixels(":/tovani_icons/connection.png"));
}

TEST(ClientRows, ByConnectionWithTheIntegrationSwitchInForce)
{
    DispatchBench bench;
    bench.state->clients.insert("k1", {{"nick", "Carl"}, {"secondary", "1"}});
    bench.state->no_supporter_for.insert("k1");
    QFont font;
    QString text;
    // The client exists, but under connection 1: the id is looked up first, and an unknown one
    // makes the call return false.
    EXPECT_FALSE(bench.registry->getClientData(context, 9, "k1", &text, nullptr, nullptr, &font));
    EXPECT_TRUE(bench.registry->getClientData(context, 1, "k1", &text, nullptr, nullptr, &font));
    EXPECT_EQ(text, "Waiting (client sees no available supporters!)");
    EXPECT_NE(font.weight(), QFont::Bold);
    // The same client is asked for again after only the setting has changed, so the switch must be
    // read at each query and not kept from an earlier one.
    bench.state->m_integrationSettings->notifySecondary = true;
    bench.registry->getClientData(context, 1, "k1", nullptr, nullptr, nullptr, &font);
    EXPECT_EQ(font.weight(), QFont::Bold);
}

TEST(WaitingClients, ByStartTimeAcrossConnections)
{
    DispatchBench bench;
    // Registers with the same registry under the id 2, so the query below has two connections to
    // merge.
    SeamConnection second(*bench.registry, 2);
    second.state->clients.insert("a", {{"start-time", "100"}});
    bench.state->clients.insert("b", {{"start-time", "100"}});
    bench.state->clients.insert("c", {});
    bench.state->clients.insert("d", {{"start-time", "99"}});
    QList<ConnectionClient> list;
    bench.registry->getClientsSortedByTime(list);
    // "c" has no start time and sorts before every dated client, then comes "d" with 99. "b" and
    // "a" tie at 100, and the lower connection id goes first, although "a" was inserted before
    // "b".
    EXPECT_EQ(list, (QList<ConnectionClient>{{1, "c"}, {1, "d"}, {1, "b"}, {2, "a"}}));
}

TEST(ChatHistoryNames, ClientNickElseFirstUser)
{
    DispatchBench bench;
    bench.state->chat_client_nick.insert("c", "Carl");
    bench.state->users.insert("u2", {{"nick", "Bob"}});
    bench.state->users.insert("u1", {{"nick", "ann"}});
    bench.state->user_chats.insert("u1", {"d"});
    bench.state->user_chats.insert("u2", {"d"});
    // Starts as true, so the EXPECT_FALSE after the first call proves that the flag was written
    // and not merely left alone.
    bool isUser = true;
    EXPECT_EQ(bench.registry->chatHistoryName(1, "c", &isUser), "Carl");
    EXPECT_FALSE(isUser);
    EXPECT_EQ(bench.registry->chatHistoryName(1, "d", &isUser), "ann");
    EXPECT_TRUE(isUser);
    // An unknown chat gives an empty name and also resets the flag, which the previous call had
    // left true.
    EXPECT_EQ(bench.registry->chatHistoryName(1, "e", &isUser), "");
    EXPECT_FALSE(isUser);
    // The flag is optional; null means that the caller does not want it.
    EXPECT_EQ(bench.registry->chatHistoryName(1, "d", nullptr), "ann");
    EXPECT_EQ(bench.registry->chatHistoryName(7, "c", &isUser), "");
}

struct FieldCase {
    const char* name;
    const char* text;
    QList<QStringList> fields;  // name, type, title, value
};

// Each text is decoded once, split into pairs at & and =, and each value is then decoded again. So
// name=a%26value=1 becomes two pairs, while x%2526y%253Dz turns into x%26y%3Dz, survives the split
// and ends as x&y=z. Fields are separated by #, and empty pieces between them yield nothing.
const FieldCase fieldCases[] = {
    {"OneField", "name%3Dorder%26type%3Dtext%26title%3DOrder%26value%3D42", {{"order", "text", "Order", "42"}}},
    {"EmptyPiecesSkipped", "##name=a&value=1##name=b&value=2#", {{"a", "", "", "1"}, {"b", "", "", "2"}}},
    {"FirstStageAmpersandSplitsPairs", "name=a%26value=1", {{"a", "", "", "1"}}},
    {"SecondStageKeepsLiteralAmpersand", "name=a&value=x%2526y%253Dz", {{"a", "", "", "x&y=z"}}},
    {"PlusIsASpace", "name=a&value=two+words", {{"a", "", "", "two words"}}},
    {"Utf8", "name=city&value=%C3%85s", {{"city", "", "", QString::fromUtf8("Ås")}}},
    {"Nothing", "", {}},
};

class CustomFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(CustomFields, DecodedTwice)
{
    const FieldCase& row = GetParam();
    QList<QStringList> got;
    // The struct is flattened into a string list in the order used by FieldCase, so that whole
    // results can be compared at once.
    for (const Connections::custom_field& field : Connections::parseCustomFields(QString::fromUtf8(row.text)))
        got.append({field.name, field.type, field.title, field.value});
    EXPECT_EQ(got, row.fields);
}

INSTANTIATE_TEST_SUITE_P(Cases, CustomFields, ::testing::ValuesIn(fieldCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CustomFieldsMap, LaterFieldOfTheSameNameWins)
{
    // The name "a" comes twice, with 1 and then 3. The map holds one value per name, so the 3
    // replaces the 1 and two entries remain.
    const QMap<QString, QString> map =
        Connections::parseCustomFieldsMap("name=a&value=1#name=b&value=2#name=a&value=3");
    EXPECT_EQ(map, (QMap<QString, QString>{{"a", "3"}, {"b", "2"}}));
}

}  // namespace
