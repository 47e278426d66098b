// The view queries over a model filled directly: client rows, chat rows,
// names, member lists and sort orders, the invitation and notification texts.
// Fixed texts go through the process's translator, as in the console.
#include "model/tovani_client_row.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_view_sort.h"
#include "model_fixture.h"
#include "view_fill.h"

#include "core/qtutils_translations.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using KvoTovani::ConnectionClient;
using KvoTovani::ConnectionState;
using model_test::addClient;
using model_test::addUser;
using model_test::pixels;

// Translation context handed to the row, title and chat order queries, which look up their fixed
// texts under it.
const char* const context = "KvoTovani::ClientList";

class ViewModel : public ::testing::Test {
protected:
    // The translator is installed only for this suite: others compare texts
    // that an installed translator would render from its markup.
    static void SetUpTestSuite()
    {
        // The translator gets its engine before it is installed, so that no text is looked up
        // through it without one.
        QtUtils::TrEngineTranslator::get()->useEngine(bruk::tr_engine(), false);
        QCoreApplication::installTranslator(QtUtils::TrEngineTranslator::get());
    }
    // Removes the same object that was installed; left in place, it would go on translating texts
    // for the suites that run later.
    static void TearDownTestSuite() { QCoreApplication::removeTranslator(QtUtils::TrEngineTranslator::get()); }

    ConnectionState state{3, nullptr};

    // Chat rows of a logged-out model show the offline icon instead of their own, so the fixture
    // starts logged in and the LoggedOut case clears the flag itself.
    ViewModel() { state.logged_in = true; }
};

struct ClientRowCase {
    // Becomes part of the test's name, so it must be unique in the table and hold letters, digits
    // or underscores, as GoogleTest demands.
    const char* name;
    std::function<void(ConnectionState&)> fill;  // the client is "k"
    // Makes the row bold for a secondary client that sees no supporters. It has no such effect on
    // a secondary client that is merely waiting, as SecondaryWaiting shows.
    bool notifySecondary;
    const char* text;
    const char* tooltip;
    const char* icon;
    // False means that the font passed in must keep its weight, not that it is set to normal.
    bool bold;
};

// Ann supports client chat c1; Bob is in it too; Carl (k) is its client.
void supportedChat(ConnectionState& state)
{
    addClient(state, "k", "Carl", "c1");
    addUser(state, "u1", "Ann", {"c1"});
    addUser(state, "u2", "Bob", {"c1", "c9"});
    // Both entries are needed for Bob's parentheses: the chat must count as a client chat and have
    // a supporter recorded. With either missing, both names would appear plain.
    state.was_client_chat.insert("c1");
    state.chat_supporter.insert("c1", "u1");
}

// Client k waits in c2, which has no users, and is marked as seeing no supporter. A secondary
// client carries the extra "secondary" entry, which decides whether the row's boldness depends on
// notifySecondary.
void unattended(ConnectionState& state, bool secondary)
{
    addClient(state, "k", "Carl", "c2",
              secondary ? ConnectionState::TextMap{{"secondary", "1"}} : ConnectionState::TextMap{});
    state.no_supporter_for.insert("k");
}

// The cases also fix which state wins. Users in the client's chat outrank the no-supporter mark,
// and that mark outranks plain waiting. New text in a supported chat changes the icon, the weight
// and the row's text, but leaves the tooltip alone.
const ClientRowCase clientRowCases[] = {
    {"SupportersPlainAndInParentheses", supportedChat, false, "Chatting with: Ann, (Bob)",
     "Client Carl is chatting with: Ann, (Bob).", ":/tovani_icons/chat.png", false},
    {"NewTextNoted",
     [](ConnectionState& s) {
         supportedChat(s);
         // New text is noted under the chat's id, not the client's, so the row has to find it
         // through the client's chat.
         s.chat_new_text.insert("c1");
     },
     false, "Chatting with: Ann, (Bob) (unanswered questions)", "Client Carl is chatting with: Ann, (Bob).",
     ":/tovani_icons/exclamation.png", true},
    {"NoSupporterNotSecondary", [](ConnectionState& s) { unattended(s, false); }, false,
     "Waiting (client sees no available supporters!)", "Client Carl is waiting.", ":/tovani_icons/stop.png", true},
    {"NoSupporterSecondaryQuiet", [](ConnectionState& s) { unattended(s, true); }, false,
     "Waiting (client sees no available supporters!)", "Client Carl is waiting.", ":/tovani_icons/stop.png", false},
    {"NoSupporterSecondaryNotified", [](ConnectionState& s) { unattended(s, true); }, true,
     "Waiting (client sees no available supporters!)", "Client Carl is waiting.", ":/tovani_icons/stop.png", true},
    {"WaitingForFilters",
     [](ConnectionState& s) {
         addClient(s, "k", "Carl", "c2");
         // The empty name is skipped along with its separator, so the three entries read "Sales,
         // Help" and not "Sales, , Help".
         s.waiting_for.insert("k", {"Sales", "", "Help"});
     },
     false, "Waiting for: Sales, Help", "Client Carl is waiting for: Sales, Help.", ":/tovani_icons/person.png", true},
    {"SecondaryWaiting",
     [](ConnectionState& s) {
         // The value "yes" marks a client as secondary just as "1" does. The row stays grey and
         // light even with notifySecondary on, because no_supporter_for lacks this client.
         addClient(s, "k", "Carl", "c2", {{"secondary", "yes"}});
     },
     true, "Waiting", "Client Carl is waiting.", ":/tovani_icons/person_grey.png", false},
    {"NoSupporterMarkIgnoredWithSupporters",
     [](ConnectionState& s) {
         supportedChat(s);
         // The mark is set although Ann and Bob are in the chat; the row must go by the users
         // present.
         s.no_supporter_for.insert("k");
     },
     false, "Chatting with: Ann, (Bob)", "Client Carl is chatting with: Ann, (Bob).", ":/tovani_icons/chat.png", false},
    {"LongNameShortenedInTooltipOnly", [](ConnectionState& s) { addClient(s, "k", QString(70, 'x'), "c2"); }, false,
     "Waiting", "Client xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... is waiting.",
     ":/tovani_icons/person.png", true},
    {"NamesLikeArgumentMarkersStayText",
     [](ConnectionState& s) {
         // Names must go into the text in one pass. With chained arg() calls, the "%1" inside the
         // name would become the lowest marker left, and the second call would fill it too, giving
         // "Client %2 <b> is waiting for: %2."
         addClient(s, "k", "%1 <b>", "c2");
         s.waiting_for.insert("k", {"%2"});
     },
     false, "Waiting for: %2", "Client %1 <b> is waiting for: %2.", ":/tovani_icons/person.png", true},
};

class ClientRow : public ViewModel, public ::testing::WithParamInterface<ClientRowCase> {};

TEST_P(ClientRow, TextTooltipIconAndFont)
{
    const ClientRowCase& row = GetParam();
    row.fill(state);
    QString text;
    QString tooltip;
    QIcon icon;
    QFont font;
    // Light differs from both bold and the default weight, so a query that reset the font to
    // normal would be caught as well.
    font.setWeight(QFont::Light);
    KvoTovani::clientRowData(context, state, row.notifySecondary, "k", &text, &tooltip, &icon, &font);
    EXPECT_EQ(text, QString::fromUtf8(row.text));
    EXPECT_EQ(tooltip, QString::fromUtf8(row.tooltip));
    EXPECT_EQ(pixels(icon), pixels(row.icon));
    // Not bold leaves the caller's font as it was.
    EXPECT_EQ(font.weight(), row.bold ? QFont::Bold : QFont::Light);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientRow, ::testing::ValuesIn(clientRowCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ViewModel, ClientRowFillsOnlyTheOutputsGiven)
{
    supportedChat(state);
    QIcon icon;
    // Callers may want just one part of a row: a null pointer means that this output is skipped.
    KvoTovani::clientRowData(context, state, false, "k", nullptr, nullptr, &icon, nullptr);
    EXPECT_EQ(pixels(icon), pixels(":/tovani_icons/chat.png"));
}

struct ChatRowCase {
    const char* name;
    std::function<void(ConnectionState&)> fill;  // the chat is "c"
    const char* title;
    const char* icon;
    bool marked;  // red and bold
};

// Without special state, a chat with a client shows the person icon and one without shows the chat
// icon. Ignoring a chat picks the stop variant of whichever applies, new text brings the
// exclamation mark, and being logged out overrides that icon but not the marking.
const ChatRowCase chatRowCases[] = {
    {"NewTextFromClient",
     [](ConnectionState& s) {
         addClient(s, "k", "Carl", "c");
         s.chat_new_text.insert("c");
     },
     "Carl", ":/tovani_icons/exclamation.png", true},
    {"SeenAgain", [](ConnectionState& s) { addClient(s, "k", "Carl", "c"); }, "Carl", ":/tovani_icons/person.png",
     false},
    {"NoMembersKnown", [](ConnectionState&) {}, "Chat", ":/tovani_icons/chat.png", false},
    {"IgnoredWithoutClient",
     [](ConnectionState& s) {
         addUser(s, "u1", "Ann", {"c"});
         s.mychat_ignored.insert("c");
     },
     "Ann", ":/tovani_icons/chat_stop.png", false},
    {"IgnoredWithClient",
     [](ConnectionState& s) {
         addClient(s, "k", "Carl", "c");
         s.mychat_ignored.insert("c");
     },
     "Carl", ":/tovani_icons/person_stop.png", false},
    {"LoggedOut",
     [](ConnectionState& s) {
         addClient(s, "k", "Carl", "c");
         // The new text stays noted while logged out: the icon turns to offline, but the title
         // remains red and bold.
         s.chat_new_text.insert("c");
         s.logged_in = false;
     },
     "Carl", ":/tovani_icons/offline.png", true},
    {"ClientsByNameThenUsersWithTheirChatNames",
     [](ConnectionState& s) {
         addClient(s, "k2", "zoe", "c");
         addClient(s, "k1", "Yann", "c");
         // This client is in another chat and must not appear in the title.
         addClient(s, "k3", "Other", "elsewhere");
         addUser(s, "me", "Me", {"c"});
         addUser(s, "u1", "ann", {"c"});
         s.my_id = "me";
         s.was_client_chat.insert("c");
         // With "me" as the supporter of a client chat, ann is the one in parentheses. The users
         // still follow the clients, and "ann" precedes "Me" because case is ignored; by code
         // unit, "M" would come first.
         s.chat_supporter.insert("c", "me");
     },
     "Yann, zoe, (ann), Me", ":/tovani_icons/person.png", false},
};

class ChatRow : public ViewModel, public ::testing::WithParamInterface<ChatRowCase> {};

TEST_P(ChatRow, TitleIconColourAndFont)
{
    const ChatRowCase& row = GetParam();
    row.fill(state);
    QString title;
    QIcon icon;
    QColor color;
    QFont font;
    font.setWeight(QFont::Light);
    state.getChatData(context, "c", title, &icon, &color, &font);
    EXPECT_EQ(title, QString::fromUtf8(row.title));
    EXPECT_EQ(pixels(icon), pixels(row.icon));
    // Unlike the font, the colour is written in both cases: an unmarked chat gets the palette's
    // text colour, where an untouched QColor would be invalid.
    EXPECT_EQ(color, row.marked ? QColor(255, 0, 0) : QGuiApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(font.weight(), row.marked ? QFont::Bold : QFont::Light);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatRow, ::testing::ValuesIn(chatRowCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ViewModel, NamesOfClientsUsersAndFilters)
{
    addClient(state, "k", "Carl", "c");
    addUser(state, "u1", "Ann", {"c"});
    state.filter_names.insert("f1", "Sales");
    state.filter_names.insert("f2", "");
    EXPECT_EQ(state.clientName("k"), "Carl");
    // The limit counts the dots: "Carl" has four characters, and cutting it to three leaves room
    // for nothing but "...".
    EXPECT_EQ(state.clientName("k", 3), "...");
    EXPECT_EQ(state.clientName("nobody"), "");
    EXPECT_EQ(state.userName("u1"), "Ann");
    EXPECT_EQ(state.userName("nobody"), "");
    EXPECT_EQ(state.niceFilterName("f1"), "Sales");
    // A filter with an empty name falls back to its id, as an unknown filter does. Unknown clients
    // and users give an empty string instead.
    EXPECT_EQ(state.niceFilterName("f2"), "f2");
    EXPECT_EQ(state.niceFilterName("f3"), "f3");
}

TEST_F(ViewModel, UserChatNameInParenthesesOnlyBesideTheClientChatsOwnSupporter)
{
    addUser(state, "u1", "Ann", {"c", "d", "e"});
    addUser(state, "u2", "Bob", {"c", "d", "e"});
    state.was_client_chat.insert("c");
    state.chat_supporter.insert("c", "u1");
    state.chat_supporter.insert("d", "u1");  // not a client chat
    state.was_client_chat.insert("e");  // a client chat nobody supports
    EXPECT_EQ(state.usersShortList("c"), "Ann, (Bob)");
    EXPECT_EQ(state.usersShortList("d"), "Ann, Bob");
    EXPECT_EQ(state.usersShortList("e"), "Ann, Bob");
    // With a list given, that list sets the order, and the id "gone", which is no user, is
    // skipped. The parentheses still depend on the chat's supporter, not on the position in the
    // list.
    EXPECT_EQ(state.usersShortList("c", {"u2", "gone", "u1"}), "(Bob), Ann");
}

TEST_F(ViewModel, LocationSkipsEmptyParts)
{
    EXPECT_EQ(ConnectionState::locationString({{"city", "Oslo"}}), "Oslo");
    // The empty country leaves no stray comma, and the country code comes before the city whatever
    // the order of the keys.
    EXPECT_EQ(ConnectionState::locationString({{"city", "Oslo"}, {"country", ""}, {"country_code", "NO"}}), "NO, Oslo");
    EXPECT_EQ(ConnectionState::locationString({}), "");
}

TEST_F(ViewModel, MembersAndCompany)
{
    addClient(state, "k", "Carl", "c");
    addUser(state, "me", "Me", {"c", "alone"});
    addUser(state, "u1", "Ann", {"c", "with-ann"});
    state.my_id = "me";
    // The entry put in beforehand shows that chatMembers() appends to the caller's list; callers
    // that reuse a list must clear it first.
    QList<QString> clients{"before"};
    QList<QString> users;
    state.chatMembers("c", &clients, &users);
    EXPECT_EQ(clients, (QList<QString>{"before", "k"}));
    EXPECT_EQ(users, (QList<QString>{"u1", "me"}));
    state.chatMembers("c", nullptr, nullptr);

    EXPECT_TRUE(state.anybodyInChat("c", true));
    EXPECT_TRUE(state.anybodyInChat("with-ann", true));
    // With true, the model's own user does not count as company. "alone" holds nobody but "me", so
    // the answer is false here and true on the next call.
    EXPECT_FALSE(state.anybodyInChat("alone", true));
    EXPECT_TRUE(state.anybodyInChat("alone", false));
    EXPECT_FALSE(state.anybodyInChat("nowhere", false));

    // Users come as their chat lists stand now: one whose list was replaced
    // or who is gone leaves the chat, one listed but not (yet) a user is not
    // in it, and the order is by name, ties by id.
    addUser(state, "u3", "ann", {"c"});
    addUser(state, "u2", "Zoe", {"c"});
    // From here each user but u3 lacks something: u2's list no longer names c, u4 has a list but
    // no user entry, u1 loses the user entry but keeps the list, and "me" loses the list.
    state.user_chats.insert("u2", {"other"});
    state.user_chats.insert("u4", {"c"});
    state.users.remove("u1");
    state.user_chats.remove("me");
    users.clear();
    state.chatMembers("c", nullptr, &users);
    EXPECT_EQ(users, (QList<QString>{"u3"}));
    // "Ann" and "ann" are equal once lower-cased, so the ids decide and u1 comes before u3.
    addUser(state, "u1", "Ann", {"c"});
    users.clear();
    state.chatMembers("c", nullptr, &users);
    EXPECT_EQ(users, (QList<QString>{"u1", "u3"}));
}

TEST_F(ViewModel, NameOrdersLowerCasedTiesById)
{
    addClient(state, "k2", "Zed", "");
    addClient(state, "k1", "adam", "");
    // "Same" and "same" tie once lower-cased, so k3 precedes k4 by id. Comparing the raw names
    // would put k4 first, as "S" has the lower code unit.
    addClient(state, "k4", "Same", "");
    addClient(state, "k3", "same", "");
    QList<QString> clients;
    state.getClientsSortedByName(clients);
    EXPECT_EQ(clients, (QList<QString>{"k1", "k3", "k4", "k2"}));

    addUser(state, "u2", "Émile", {"c2"});
    addUser(state, "u1", "éa", {"c1"});
    addUser(state, "u3", "Bob", {"c1", "c2", "c3"});
    QList<QString> users;
    state.getUsersSortedByName(users);
    // Lower-cased by Unicode, then compared by code unit: "bob" < "éa" < "émile".
    EXPECT_EQ(users, (QList<QString>{"u3", "u1", "u2"}));

    QList<QString> chats;
    // The order goes by each chat's whole title, so the other members matter: u3 is in all three
    // chats, and it is the companion's name that separates c1 from c2.
    state.getChatsSortedByName(context, "u3", chats);
    // Titles: "éa, Bob", "Émile, Bob" and "Bob" alone.
    EXPECT_EQ(chats, (QList<QString>{"c3", "c1", "c2"}));
}

TEST_F(ViewModel, StartTimeOrderAcrossConnections)
{
    // Two models with the same start time in both, to show that ties go by connection first:
    // client b of connection 1 precedes client a of connection 2, though "a" is the smaller id.
    ConnectionState one{1, nullptr};
    ConnectionState two{2, nullptr};
    addClient(two, "a", "A", "", {{"start-time", "100"}});
    addClient(one, "b", "B", "", {{"start-time", "100"}});
    addClient(one, "c", "C", "");
    addClient(one, "d", "D", "", {{"start-time", "-5"}});
    addClient(one, "e", "E", "", {{"start-time", "soon"}});
    // The largest signed 64-bit number must be read without overflowing, or this client would not
    // come last.
    addClient(one, "f", "F", "", {{"start-time", "9223372036854775807"}});
    // Connections 8 and 9 have no model. Their clients sort ahead of all others, even of the one
    // with start time -5, and among themselves by connection.
    const KvoTovani::ModelLookup models = [&](int id) -> const ConnectionState* {
        return id == 1 ? &one : id == 2 ? &two : nullptr;
    };
    QList<ConnectionClient> list{{2, "a"}, {1, "f"}, {1, "b"}, {9, "x"}, {1, "e"}, {1, "c"}, {1, "d"}, {8, "y"}};
    // A missing start time and the unreadable "soon" both rank as zero: c and e stand between -5
    // and 100, ordered by id.
    const QList<ConnectionClient> expected{{8, "y"}, {9, "x"}, {1, "d"}, {1, "c"},
                                           {1, "e"}, {1, "b"}, {2, "a"}, {1, "f"}};
    QList<ConnectionClient> byFunctor = list;
    std::sort(byFunctor.begin(), byFunctor.end(), KvoTovani::ConnectionClientSort(models));
    EXPECT_EQ(byFunctor, expected);
    std::vector<KvoTovani::TimedClient> timed;
    for (const ConnectionClient& pair : list)
        timed.push_back(KvoTovani::timedClient(models(pair.connection), pair));
    KvoTovani::sortTimed(timed);
    QList<ConnectionClient> byKey;
    for (const KvoTovani::TimedClient& each : timed)
        byKey.append(each.client);
    EXPECT_EQ(byKey, expected);
}

TEST_F(ViewModel, NotificationParametersFollowTheChatId)
{
    // The stored parameters are appended as they are after the chat's id. Without any, no trailing
    // "&" may remain.
    state.chat_http_notification.insert("c", "a=1&b=2");
    EXPECT_EQ(state.chatHttpNotification("c"), "CHAT_HTTP_ID=c&a=1&b=2");
    EXPECT_EQ(state.chatHttpNotification("d"), "CHAT_HTTP_ID=d");
}

TEST_F(ViewModel, InviteLinksCarryTheChat)
{
    state.invite_link = "https://example.org/join?lang=en";
    // The name of the query parameter that carries the chat's id, used for both links.
    state.invite_chatsid = "room";
    QString link;
    QString link2 = "untouched";
    state.getInviteLink("c 1", link, link2);
    // The link already has a query, so the chat is joined with "&", and the blank in its id is
    // encoded as "+".
    EXPECT_EQ(link.toStdString(), "https://example.org/join?lang=en&room=c+1");
    // No second link is set yet, so the caller's string must stay as it was.
    EXPECT_EQ(link2, "untouched");

    state.invite_link2 = "http://example.net/";
    state.getInviteLink("c1", link, link2);
    // This link has no query of its own, so the parameter begins one with "?".
    EXPECT_EQ(link2, "http://example.net/?room=c1");
}

}  // namespace
