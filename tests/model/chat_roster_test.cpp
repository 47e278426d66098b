// A roster answers every member and chat query exactly as the model's own
// scans do, over models of several shapes: chats with several clients and
// users, equal names told apart by id, clients outside any chat, a user
// listed in chats but gone from the users, a chat nobody is in; and a roster
// kept while clients and users change chats, told only of the clients.
#include "model/tovani_chat_roster.h"
#include "model/tovani_connection_state.h"
#include "view_fill.h"

#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <gtest/gtest.h>

#include <functional>

namespace {

using KvoTovani::ChatRoster;
using KvoTovani::ConnectionState;
using model_test::addClient;
using model_test::addUser;
using model_test::pixels;

// Fills a ConnectionState in several shapes and asks it the same questions twice, without a roster
// and through a ChatRoster, requiring equal answers. The fixture fills the state before a test
// body runs, so a roster is built on a finished state, and expectSameAsScans does the comparing
// for both parameterized tests. One of them changes the state after building the roster and passes
// it the client ids before comparing. The last test spells out an expected order, which comparing
// two answers with each other can't establish.
const char* const context = "KvoTovani::UserListModel";

struct RosterCase {
    const char* name;
    std::function<void(ConnectionState&)> fill;
};

const RosterCase rosterCases[] = {
    {"Empty", [](ConnectionState&) {}},
    {"ManyInOneChat",
     [](ConnectionState& s) {
         // The two Zoes, like the users "same" and "Same" below, differ only in case and are added
         // higher id first, so the order of insertion can't pass for an order by id.
         addClient(s, "k3", "zoe", "c");
         addClient(s, "k1", "Zoe", "c");
         addClient(s, "k2", "adam", "c");
         addUser(s, "u2", "same", {"c", "d"});
         addUser(s, "u1", "Same", {"c"});
         // Chat "e" holds nobody but my own id, while "c" and "d" are shared with others.
         addUser(s, "me", "Émile", {"c", "d", "e"});
         s.my_id = "me";
         s.was_client_chat.insert("c");
         s.chat_supporter.insert("c", "u1");
     }},
    {"ClientsOutsideChatsAndAGoneUser",
     [](ConnectionState& s) {
         addClient(s, "k1", "Carl", "");
         addClient(s, "k2", "Dora", "");
         addClient(s, "k3", "Eve", "d");
         addUser(s, "u1", "Ann", {"d", "e"});
         // Written straight into user_chats, so "gone" has chats but no record in users to take a
         // name from.
         s.user_chats.insert("gone", {"d", "e"});
         s.chat_new_text.insert("d");
         s.mychat_ignored.insert("e");
     }},
};

class Roster : public ::testing::TestWithParam<RosterCase> {
protected:
    Roster()
    {
        state.logged_in = true;
        GetParam().fill(state);
    }

    ConnectionState state{1, nullptr};
};

void expectSameAsScans(const ConnectionState& state, const ChatRoster& roster)
{
    // The empty id is the chat of clients that are in none, and no case puts anybody in "nowhere".
    for (const QString chat : {"c", "d", "e", "", "nowhere"}) {
        SCOPED_TRACE(chat.toStdString());
        // Each list starts with an entry, so the two ways must also agree on what they do with
        // earlier content.
        QList<QString> clients{"before"};
        QList<QString> users{"before"};
        state.chatMembers(chat, &clients, &users);
        QList<QString> rosterClients{"before"};
        QList<QString> rosterUsers{"before"};
        roster.members(chat, &rosterClients, &rosterUsers);
        EXPECT_EQ(rosterClients, clients);
        EXPECT_EQ(rosterUsers, users);
        // Either list may be left out. The call has no result to compare; it only has to return.
        roster.members(chat, nullptr, nullptr);

        QString title;
        QIcon icon;
        QColor color;
        QFont font;
        state.getChatData(context, chat, title, &icon, &color, &font);
        QString rosterTitle;
        QIcon rosterIcon;
        QColor rosterColor;
        QFont rosterFont;
        state.getChatData(context, chat, rosterTitle, &rosterIcon, &rosterColor, &rosterFont, &roster);
        EXPECT_EQ(rosterTitle, title);
        // QIcon has no equality operator, so the drawn pixels are compared.
        EXPECT_EQ(pixels(rosterIcon), pixels(icon));
        EXPECT_EQ(rosterColor, color);
        EXPECT_EQ(rosterFont.weight(), font.weight());
    }
    for (const QString user : {"u1", "u2", "me", "gone", "nobody"}) {
        SCOPED_TRACE(user.toStdString());
        QList<QString> chats;
        state.getChatsSortedByName(context, user, chats);
        QList<QString> rosterChats;
        state.getChatsSortedByName(context, user, rosterChats, &roster);
        EXPECT_EQ(rosterChats, chats);
    }
}

TEST_P(Roster, AnswersAsTheModelsOwnScans)
{
    const ChatRoster roster(state);
    expectSameAsScans(state, roster);
}

TEST_P(Roster, KeptAcrossChangesAnswersAsTheModelsOwnScans)
{
    ChatRoster roster(state);
    // Taken before any change, so the client removed below is still among the ids given to the
    // roster.
    const QList<QString> clients = state.clients.keys();
    const QMap<QString, QString> nextChat{{"c", "d"}, {"d", ""}, {"", "c"}};
    for (const QString& client : clients) {
        // A reference into the state: assigning to it moves the client, from "c" to "d", from "d"
        // to no chat, and from no chat to "c".
        QString& chat = state.clients[client]["chatsid"];
        chat = nextChat.value(chat, "c");
    }
    if (!clients.isEmpty())
        state.clients.remove(clients.first());
    for (const QString& user : state.user_chats.keys()) {
        // A copy is changed and put back under the same key: {"c", "d"} becomes {"d", "e"}.
        QSet<QString> chats = state.user_chats.value(user);
        chats.remove("c");
        chats.insert("e");
        state.user_chats.insert(user, chats);
    }
    // The id stays in user_chats, so where a case has "u1" it is now listed in chats without a
    // record in users.
    state.users.remove("u1");
    addUser(state, "u9", "Newcomer", {"c", "d"});
    // Runs after the user changes too, yet passes client ids alone.
    for (const QString& client : clients)
        roster.updateClient(client);
    expectSameAsScans(state, roster);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Roster, ::testing::ValuesIn(rosterCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(RosterOrder, ChatsByTitleOnceTiesById)
{
    ConnectionState state{1, nullptr};
    state.logged_in = true;
    // "c4" gets no client below, and the clients of "c3" and "c1" differ only in case, which
    // leaves the id to decide between these two.
    addUser(state, "me", "Me", {"c3", "c1", "c2", "c4"});
    addClient(state, "k1", "bob", "c3");
    addClient(state, "k2", "Bob", "c1");
    addClient(state, "k3", "al", "c2");
    const ChatRoster roster(state);
    QList<QString> chats;
    state.getChatsSortedByName(context, "me", chats, &roster);
    // Titles: "al, Me", "Bob, Me", "bob, Me" and "Me" alone.
    EXPECT_EQ(chats, (QList<QString>{"c2", "c1", "c3", "c4"}));
}

}  // namespace
