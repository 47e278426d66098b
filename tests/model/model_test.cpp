// The connection model: the status table, the clearing of server data, the
// join deadlines and the chat-event buffer.
#include "base/bruk_time.h"
#include "model/model_fixture.h"
#include "model/tovani_chat_events.h"
#include "model/tovani_connection_client.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace KvoTovani;
using Status = ConnectionState::Status;

// The status is the number of the enumerator, from 0 for offline to 3 for available.
struct StatusWordCase {
    const char* word;
    int status;
};

class StatusFromString : public testing::TestWithParam<StatusWordCase> {};

// Matching is exact in case and spacing, and a word that is not known falls back to offline. So
// "Busy" and " busy" both give 0 while "busy" gives 2.
TEST_P(StatusFromString, ExactWordsOnly)
{
    EXPECT_EQ(static_cast<int>(ConnectionState::statusFromString(QLatin1String(GetParam().word))), GetParam().status);
}

// "unavailable" is the text shown for invisible, not a status word, so reading it back gives
// offline and not 1.
INSTANTIATE_TEST_SUITE_P(Model, StatusFromString,
                         testing::Values(StatusWordCase{"offline", 0}, StatusWordCase{"invisible", 1},
                                         StatusWordCase{"busy", 2}, StatusWordCase{"available", 3},
                                         StatusWordCase{"Busy", 0}, StatusWordCase{"", 0},
                                         StatusWordCase{"unavailable", 0}, StatusWordCase{" busy", 0}));

// The status is a plain int so that rows can also hold numbers outside the enumeration, here 7 and
// -1.
struct StatusCase {
    int status;
    const char* word;
    const char* niceWord;
    const char* icon;
};

class StatusTable : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, WordsAndIcons)
{
    const StatusCase& c = GetParam();
    const auto status = static_cast<Status>(c.status);
    EXPECT_EQ(ConnectionState::statusToString(status), QLatin1String(c.word));
    EXPECT_EQ(ConnectionState::statusToNiceString("KvoTovani::Test", status), QLatin1String(c.niceWord));
    // This overload starts from the word instead of the status. The rows for 7 and -1 have an
    // empty word, which reads as offline, so the text is "offline" here although the overload
    // above gives an empty one for the same row.
    EXPECT_EQ(ConnectionState::statusToNiceString("KvoTovani::Test", QLatin1String(c.word)),
              QLatin1String(*c.word ? c.niceWord : "offline"));
    // A status outside the enumeration has no word but still gets an icon path, the same one as
    // available.
    EXPECT_EQ(ConnectionState::iconPathForStatus(status), QLatin1String(c.icon));
    // The icon is compiled into the library and loads.
    EXPECT_FALSE(QImage(ConnectionState::iconPathForStatus(status)).isNull());
    // Making a pixmap needs a running QGuiApplication, which the main function of these tests sets
    // up.
    EXPECT_FALSE(ConnectionState::iconForStatus(status).pixmap(16, 16).isNull());
}

INSTANTIATE_TEST_SUITE_P(Model, StatusTable,
                         testing::Values(StatusCase{0, "offline", "offline", ":/tovani_icons/offline.png"},
                                         StatusCase{1, "invisible", "unavailable", ":/tovani_icons/person_stop.png"},
                                         StatusCase{2, "busy", "busy", ":/tovani_icons/person_time.png"},
                                         StatusCase{3, "available", "available", ":/tovani_icons/person.png"},
                                         StatusCase{7, "", "", ":/tovani_icons/person.png"},
                                         StatusCase{-1, "", "", ":/tovani_icons/person.png"}));

// The numeric order of the enumerators carries meaning, so a new status has to be inserted at its
// place in this scale and not simply appended.
TEST(StatusOrder, SmallerIsMoreRestricted)
{
    EXPECT_LT(ConnectionState::Status::Offline, ConnectionState::Status::Invisible);
    EXPECT_LT(ConnectionState::Status::Invisible, ConnectionState::Status::Busy);
    EXPECT_LT(ConnectionState::Status::Busy, ConnectionState::Status::Available);
}

// Reads the text argument of each recorded call, in the order of emission. It fits signals that
// carry the connection number first and an id second, as clientGone, userGone and chatEvent do; a
// signal with fewer arguments would fail at index 1.
QList<QString> secondArguments(const QSignalSpy& spy)
{
    QList<QString> out;
    for (const QList<QVariant>& call : spy)
        out << call.at(1).toString();
    return out;
}

// A model as a session leaves it: clients, users, chats, records, requests.
class ClearData : public testing::Test {
protected:
    // The data overlaps on purpose: chat1 is reached through c1, c2 and u1, chat2 only through u1,
    // and c3 has an empty chat id. chat3 is known only as an own chat, so no client or user leads
    // to it. A change here alters the expected ids and counts in the tests below.
    ClearData()
    {
        ConnectionState& s = model.state;
        s.status = ConnectionState::Status::Busy;
        s.last_reported_status = ConnectionState::Status::Available;
        s.mychats = {QStringLiteral("chat1"), QStringLiteral("chat3")};
        s.mychat_ignored = {QStringLiteral("chat3")};
        s.m_joinDeadlines[QStringLiteral("chat3")] = 12345;
        s.my_id = QStringLiteral("me");
        s.domain_name = QStringLiteral("domain");
        // c2 goes in before c1, so a list that comes out as c1, c2, c3 cannot be the order of
        // insertion.
        s.clients[QStringLiteral("c2")] = {{QStringLiteral("chatsid"), QStringLiteral("chat1")}};
        s.clients[QStringLiteral("c1")] = {{QStringLiteral("chatsid"), QStringLiteral("chat1")}};
        s.clients[QStringLiteral("c3")] = {{QStringLiteral("chatsid"), QString()}};
        s.users[QStringLiteral("u1")] = {{QStringLiteral("nick"), QStringLiteral("Ann")}};
        s.users[QStringLiteral("u2")] = {};
        s.user_chats.insert(QStringLiteral("u1"), {QStringLiteral("chat2"), QStringLiteral("chat1")});
        s.user_filters[QStringLiteral("u1")] = {QStringLiteral("f")};
        s.waiting_for[QStringLiteral("c1")] = {QStringLiteral("sales")};
        s.filter_names[QStringLiteral("f")] = QStringLiteral("Filter");
        s.chat_new_text = {QStringLiteral("chat1")};
        s.no_supporter_for = {QStringLiteral("c1")};
        s.chat_http_notification[QStringLiteral("chat1")] = QStringLiteral("a=b");
        s.was_client_chat = {QStringLiteral("chat1")};
        s.chat_had_others = {QStringLiteral("chat1")};
        s.canned.insert(QStringLiteral("r"), {{QStringLiteral("text"), QStringLiteral("hello")}});
        // These values are written into the records the model already holds, so that a fresh
        // record can be told from the old one by its empty name and cleared flag.
        s.m_account->name = QStringLiteral("Ann");
        s.m_integrationSettings->hideUrl = true;
        s.m_accountReceived = true;
        s.invite_link = s.invite_link2 = s.invite_chatsid = QStringLiteral("x");
        s.chat_client_nick[QStringLiteral("chat1")] = QStringLiteral("Bob");
        s.chat_supporter[QStringLiteral("chat1")] = QStringLiteral("me");
        s.chat_customization[QStringLiteral("chat1")] = QStringLiteral("c");
        s.m_offeredFiles[QStringLiteral("chat1")] = {{QStringLiteral("1"), QStringLiteral("/tmp/f")}};
        s.start_sound_after = 5;
        s.disable_sound_after = 6;
    }

    model_test::LoggedInModel model;
};

TEST_F(ClearData, AnnouncesEveryClientUserAndChatOnce)
{
    ConnectionState& s = model.state;
    // The spies must exist before clearData runs, because the signals are emitted during that
    // call.
    QSignalSpy clientGone(&s, &ConnectionState::clientGone);
    QSignalSpy userGone(&s, &ConnectionState::userGone);
    QSignalSpy chatEvent(&s, &ConnectionState::chatEvent);
    s.clearData();

    EXPECT_EQ(secondArguments(clientGone),
              (QList<QString>{QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")}));
    EXPECT_EQ(secondArguments(userGone), (QList<QString>{QStringLiteral("u1"), QStringLiteral("u2")}));
    QList<QString> chats = secondArguments(chatEvent);
    // Sorting leaves the order of the chat events open; for clients and users the order is part of
    // the expectation.
    std::sort(chats.begin(), chats.end());
    EXPECT_EQ(chats, (QList<QString>{QStringLiteral("chat1"), QStringLiteral("chat2")}))
        << "one chatEvent per chat, none for an empty chat id";
    // The first argument is the number of the connection, 7 for this model.
    for (const QSignalSpy* spy : {&clientGone, &userGone, &chatEvent}) {
        for (const QList<QVariant>& call : *spy)
            EXPECT_EQ(call.at(0).toInt(), 7);
    }
}

// Clearing splits the state in two. What the user chose or joined, the login and the request
// counter survive; what the server sent is dropped and has to arrive again. A new member of the
// model belongs in one of the two blocks of checks below.
TEST_F(ClearData, KeepsTheOwnChatsAndLoginAndEmptiesServerData)
{
    ConnectionState& s = model.state;
    // A value other than the starting one, so that a counter reset by clearData would show.
    s.request_id = 9;
    s.clearData();

    EXPECT_EQ(s.status, ConnectionState::Status::Busy);
    EXPECT_EQ(s.last_reported_status, ConnectionState::Status::Available);
    EXPECT_TRUE(s.logged_in);
    EXPECT_EQ(s.mychats, (QSet<QString>{QStringLiteral("chat1"), QStringLiteral("chat3")}));
    EXPECT_EQ(s.mychat_ignored, QSet<QString>{QStringLiteral("chat3")});
    EXPECT_EQ(s.m_joinDeadlines.size(), 1u);
    EXPECT_EQ(s.request_id, 9u);

    EXPECT_TRUE(s.my_id.isEmpty());
    EXPECT_TRUE(s.domain_name.isEmpty());
    EXPECT_TRUE(s.clients.isEmpty());
    EXPECT_TRUE(s.users.isEmpty());
    EXPECT_TRUE(s.user_chats.isEmpty());
    EXPECT_TRUE(s.user_filters.isEmpty());
    EXPECT_TRUE(s.waiting_for.isEmpty());
    EXPECT_TRUE(s.filter_names.isEmpty());
    EXPECT_TRUE(s.chat_new_text.isEmpty());
    EXPECT_TRUE(s.no_supporter_for.isEmpty());
    EXPECT_TRUE(s.chat_http_notification.isEmpty());
    EXPECT_TRUE(s.was_client_chat.isEmpty());
    EXPECT_TRUE(s.chat_had_others.isEmpty());
    EXPECT_TRUE(s.canned.isEmpty());
    EXPECT_TRUE(s.invite_link.isEmpty());
    EXPECT_TRUE(s.invite_link2.isEmpty());
    EXPECT_TRUE(s.invite_chatsid.isEmpty());
    EXPECT_TRUE(s.chat_client_nick.isEmpty());
    EXPECT_TRUE(s.chat_supporter.isEmpty());
    EXPECT_TRUE(s.chat_customization.isEmpty());
    EXPECT_TRUE(s.m_offeredFiles.isEmpty());
    EXPECT_FALSE(s.start_sound_after.has_value());
    EXPECT_FALSE(s.disable_sound_after.has_value());
    EXPECT_FALSE(s.m_accountReceived);
}

// The records are replaced by new objects, not emptied in place, so a pointer kept across
// clearData goes stale. The old object stays valid until deferred deletions run, which lets code
// still using it during the call finish.
TEST_F(ClearData, ReplacesTheServerRecords)
{
    ConnectionState& s = model.state;
    // A QPointer turns null when its object is destroyed, which makes the moment of deletion
    // visible below.
    QPointer<AccountData> oldAccount = s.m_account;
    QPointer<IntegrationSettings> oldIntegration = s.m_integrationSettings;
    QPointer<KvoRivetSettings> oldRivet = s.m_rivetSettings;
    QPointer<ScheduleSettings> oldSchedule = s.m_scheduleSettings;
    s.clearData();

    // Stops the test here if a record is missing, since the lines below dereference them.
    ASSERT_TRUE(s.m_account && s.m_integrationSettings && s.m_rivetSettings && s.m_scheduleSettings);
    EXPECT_NE(s.m_account.data(), oldAccount.data());
    EXPECT_TRUE(s.m_account->name.isEmpty());
    EXPECT_FALSE(s.m_integrationSettings->hideUrl);
    EXPECT_EQ(s.m_account->parent(), &s);
    EXPECT_TRUE(oldAccount) << "the old record lives until the event loop deletes it";
    // No event loop runs inside a test, so the deferred deletions have to be carried out by hand.
    model_test::flushDeletes();
    EXPECT_FALSE(oldAccount || oldIntegration || oldRivet || oldSchedule);
}

// Every request reports exactly one error, whichever way it ends. The middle one is deleted by its
// holder first and reports "Request cancelled"; the other two are still pending when the data is
// cleared and report "Connection broken".
TEST_F(ClearData, EndsPendingRequestsWithConnectionBroken)
{
    ConnectionState& s = model.state;
    QList<QPointer<Request>> requests;
    // The spies are held apart from the requests, so their records can still be read after the
    // requests are gone.
    std::vector<std::unique_ptr<QSignalSpy>> errors;
    for (int i = 0; i < 3; ++i) {
        requests << s.makeRequest(QStringLiteral("?chat-text"), 30);
        errors.push_back(std::make_unique<QSignalSpy>(requests.back().data(), &Request::error));
    }
    // The error has to be emitted while the request is being destroyed, as its spy can hear
    // nothing later. The model must also forget the request, or clearData would meet a dead
    // object.
    delete requests[1].data();
    s.clearData();
    // Deferred deletions run before the count, so a second error raised by a destructor would be
    // noticed.
    model_test::flushDeletes();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(errors[i]->count(), 1);
        EXPECT_EQ(errors[i]->at(0).at(0).toString(),
                  i == 1 ? QStringLiteral("Request cancelled") : QStringLiteral("Connection broken"));
    }
    EXPECT_TRUE(s.requests.isEmpty());
}

// The receiver empties the client table at the first clientGone, yet all three clients and both
// users are still announced. So clearData must not walk the live containers while it emits
// signals.
TEST_F(ClearData, AReceiverThatChangesTheModelDoesNotDisturbIt)
{
    ConnectionState& s = model.state;
    QObject::connect(&s, &ConnectionState::clientGone, &s, [&s](int, const QString&) { s.clients.clear(); });
    QSignalSpy clientGone(&s, &ConnectionState::clientGone);
    QSignalSpy userGone(&s, &ConnectionState::userGone);
    s.clearData();
    EXPECT_EQ(clientGone.count(), 3);
    EXPECT_EQ(userGone.count(), 2);
}

// The runtime's clock, moved by the tests.
long long g_now = 0;
// Stands in for the relative clock; time stands still until a test assigns g_now.
long long fakeNow()
{
    return g_now;
}

// Installs the fake clock for each test and removes it afterwards, so that later tests do not run
// on frozen time. The model is a member, so it is built before the constructor body sets the clock
// and destroyed after the destructor body has reset it.
class JoinDeadlines : public testing::Test {
protected:
    JoinDeadlines() { bruk::x_relative_time = fakeNow; }
    ~JoinDeadlines() override { bruk::x_relative_time = nullptr; }
    model_test::LoggedInModel model;
};

// A deadline counts as passed once the clock reaches it: with 7000 set, the check at 6999 does
// nothing and the one at 7000 reports the chat. The checks are called directly, so the test never
// waits for the timer.
TEST_F(JoinDeadlines, ExpireAtTheFirstCheckAfterTheirTime)
{
    ConnectionState& s = model.state;
    PreventAloneInChat* timer = s.preventAloneInChat();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parent(), &s);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    // The interval is in milliseconds, so in a running program a passed deadline may be noticed up
    // to about ten seconds late.
    EXPECT_EQ(timer->interval(), 10000);

    s.m_joinDeadlines[QStringLiteral("joined")] = 7000;
    s.m_joinDeadlines[QStringLiteral("rejoined")] = 30000;
    QSignalSpy chatEvent(&s, &ConnectionState::chatEvent);

    g_now = 6999;
    timer->check();
    EXPECT_EQ(chatEvent.count(), 0);
    EXPECT_EQ(s.m_joinDeadlines.size(), 2u);

    g_now = 7000;
    timer->check();
    EXPECT_EQ(secondArguments(chatEvent), QList<QString>{QStringLiteral("joined")});
    EXPECT_EQ(chatEvent.at(0).at(0).toInt(), 7);
    // The expired entry is removed, while the one for 30000 stays for a later check.
    EXPECT_EQ(s.m_joinDeadlines.count(QStringLiteral("joined")), 0u);

    // Well past the second deadline, two checks in a row add only one event, because the first of
    // them removes the entry.
    g_now = 40000;
    timer->check();
    timer->check();
    EXPECT_EQ(secondArguments(chatEvent), (QList<QString>{QStringLiteral("joined"), QStringLiteral("rejoined")}));
    EXPECT_TRUE(s.m_joinDeadlines.empty());
}

// The timer finds its model through its parent. Under a parent that is not a model, a check
// schedules the timer's own deletion instead of looking at deadlines.
TEST_F(JoinDeadlines, ATimerWithoutItsModelEndsItself)
{
    QObject other;
    QPointer<PreventAloneInChat> timer = new PreventAloneInChat(&model.state);
    timer->setParent(&other);
    timer->check();
    model_test::flushDeletes();
    // The other parent is still alive here, so the pointer is null only because the timer deleted
    // itself.
    EXPECT_FALSE(timer);
}

// Chat a is reached through both the client and the user but is reported once. The empty id and
// the unknown client and user add nothing, so callers need not check for them first.
TEST(ChatEventBufferTest, CollectsEachChatOnceAndNoEmptyId)
{
    ConnectionState state(3, nullptr);
    state.clients[QStringLiteral("c")] = {{QStringLiteral("chatsid"), QStringLiteral("a")}};
    state.user_chats.insert(QStringLiteral("u"), {QStringLiteral("a"), QStringLiteral("b")});
    ChatEventBuffer buffer(3);
    buffer.add(QString());
    buffer.addClient(&state, QStringLiteral("c"));
    buffer.addClient(&state, QStringLiteral("unknown"));
    buffer.addUser(&state, QStringLiteral("u"));
    buffer.addUser(&state, QStringLiteral("unknown"));

    QSignalSpy chatEvent(&state, &ConnectionState::chatEvent);
    // The signal to emit is passed as a member pointer, and each collected chat leads to one
    // emission. The expected list is not sorted first, so a before b is part of the check.
    buffer.notify(&state, &ConnectionState::chatEvent);
    EXPECT_EQ(secondArguments(chatEvent), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

// The same client id on two connections names two different clients, so both parts take part in
// the comparison.
TEST(ConnectionClientValue, EqualWhenBothPartsAre)
{
    EXPECT_EQ((ConnectionClient{1, QStringLiteral("c")}), (ConnectionClient{1, QStringLiteral("c")}));
    EXPECT_FALSE((ConnectionClient{1, QStringLiteral("c")}) == (ConnectionClient{2, QStringLiteral("c")}));
    EXPECT_TRUE(ConnectionClient().client.isEmpty());
}

// The names are the inspected expressions as text, such as statusToString(status), so renaming a
// member or moving it changes this list. The list is exact: members like invite_link2 and
// no_supporter_for are not shown, and adding one to the inspection means adding it here.
TEST(ModelInspect, ShowsTheMembersInOrder)
{
    model_test::LoggedInModel model;
    // Leaves one pending request, so that the list of request keys is not empty.
    model.state.makeRequest(QStringLiteral("?chat-text"), 30);
    model_test::RecordingInspect inspect;
    ASSERT_TRUE(QtUtils::invokeInspect(&model.state, &inspect));
    const QList<QString> expected{"request_id",
                                  "statusToString(status)",
                                  "statusToString(last_reported_status)",
                                  "logged_in",
                                  "mychats",
                                  "mychat_ignored",
                                  "my_id",
                                  "domain_name",
                                  "clients",
                                  "waiting_for",
                                  "users",
                                  "user_filters",
                                  "user_chats",
                                  "filter_names",
                                  "chat_new_text",
                                  "chat_http_notification",
                                  "was_client_chat",
                                  "chat_client_nick",
                                  "chat_supporter",
                                  "chat_customization",
                                  "canned",
                                  "invite_link",
                                  "invite_chatsid",
                                  "requests.keys()"};
    EXPECT_EQ(inspect.names(), expected);
    // The first request of a new model gets number 0, and the inspector receives the keys as a
    // list of texts.
    EXPECT_EQ(inspect.value(QStringLiteral("requests.keys()")), QVariant(QVariantList{QStringLiteral("0")}));
    // Being logged in does not change the status: the model is marked as logged in and still shows
    // offline.
    EXPECT_EQ(inspect.value(QStringLiteral("statusToString(status)")), QVariant(QStringLiteral("offline")));
}

}  // namespace
