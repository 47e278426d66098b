// The registry on the seam: ids, statuses and their reasons, the status
// pass, requests, shut-down and the password question.
#include "hooks.h"
#include "seam.h"

#include "base/bruk_time.h"

#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

namespace {

using connections_test::RecordingHooks;
using connections_test::SeamConnection;
using KvoTovani::Connections;
using Status = KvoTovani::ConnectionState::Status;
using Why = Connections::EffectiveType;

// Base fixture for every test here. The settings are cleared before the registry is built, so it
// starts without connections or statuses left over from an earlier test. The registry is a fixture
// member and so outlives the SeamConnection objects that a test body declares.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
    }

    std::unique_ptr<Connections> registry;
};

struct IdCase {
    const char* name;
    QList<int> existing;
    int wanted;
    int expected;
};

// Registry already derives from testing::Test, so only WithParamInterface is added. That lets the
// table rows share the set-up of the plain TEST_F tests.
class AddConnectionIds : public Registry, public testing::WithParamInterface<IdCase> {};

TEST_P(AddConnectionIds, UsesTheWantedIdOrAFreeOneInRange)
{
    // Each helper is a temporary that is gone after its statement, but the connection it added has
    // to stay in the registry. The row {1, 5} with 5 wanted gives 6 only because 5 is still taken.
    // ASSERT ends the row if an id was not granted as given, since the expected value would then
    // mean nothing.
    for (int id : GetParam().existing)
        ASSERT_EQ(SeamConnection(*registry, id).id, id);
    const SeamConnection added(*registry, GetParam().wanted);
    EXPECT_EQ(added.id, GetParam().expected);
    // The new id has to agree in three places: the registry's lookup, the helper and the model's
    // own m_connectionId. The registry is also the QObject parent, so it owns the connection.
    EXPECT_EQ(registry->connection(added.id), added.connection);
    EXPECT_EQ(added.state->m_connectionId, added.id);
    EXPECT_EQ(added.connection->parent(), registry.get());
}

// A free id that is not negative is kept, even in a gap: {1, 5} with 3 wanted gives 3. A taken or
// negative one becomes the largest plus one, 5 + 1 = 6. With the largest int in use that sum would
// overflow, so the search runs up from 0: {0, max} gives 1 and {max} gives 0.
const IdCase idCases[] = {
    {"NegativeOnEmptyIsZero", {}, -1, 0},
    {"FreeIdOnEmptyIsKept", {}, 4, 4},
    {"TakenIdMovesPastTheLargest", {1, 5}, 5, 6},
    {"NegativeMovesPastTheLargest", {1, 5}, -1, 6},
    {"FreeIdBetweenIsKept", {1, 5}, 3, 3},
    {"SecondZeroBecomesOne", {0}, 0, 1},
    // Past the largest id there is: the first free one.
    {"TakenIdAtTheTopOfTheRangeTakesTheFirstFree", {0, std::numeric_limits<int>::max()}, 0, 1},
    {"NegativeAtTheTopOfTheRangeTakesTheFirstFree", {std::numeric_limits<int>::max()}, -1, 0},
};

// The row name becomes part of the test name, so names must be unique within a table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, AddConnectionIds, testing::ValuesIn(idCases),
                         [](const testing::TestParamInfo<IdCase>& row) { return std::string(row.param.name); });

TEST_F(Registry, RemovingAConnectionDropsBothObjectsAndUnknownIdsAreIgnored)
{
    const SeamConnection a(*registry, 1);
    // QPointer turns null when its QObject is destroyed, so both deletions can be seen without
    // touching freed memory.
    QPointer<KvoTovani::Connection> connection = a.connection;
    QPointer<KvoTovani::ConnectionState> state = a.state;
    // The unknown id goes first, while connection 1 is still there, and must pass without effect.
    registry->removeConnection(9);
    registry->removeConnection(1);

    // The lookups must fail at once, before any event is handled. The objects themselves may live
    // until settle() has run, so code that still holds a pointer during the removal is not left
    // with a dangling one.
    EXPECT_EQ(registry->connection(1), nullptr);
    EXPECT_EQ(registry->connection_state(1), nullptr);
    EXPECT_TRUE(registry->connections().isEmpty());
    connections_test::settle();
    EXPECT_TRUE(connection.isNull());
    EXPECT_TRUE(state.isNull());
}

// One row of input and result: busyTasks is the number of busyInc() calls, active goes to
// setUserActive(), and expected and why are the two results of effectiveStatus().
struct EffectiveCase {
    const char* name;
    Status own;
    Status global;
    int busyTasks;
    bool active;
    Status expected;
    Why why;
};

class EffectiveStatus : public Registry, public testing::WithParamInterface<EffectiveCase> {};

TEST_P(EffectiveStatus, LowersTheChosenStatusAndSaysWhy)
{
    const EffectiveCase& row = GetParam();
    const SeamConnection a(*registry, 0);
    // With a single connection its own status and the global one move together, as
    // WithOneConnectionBothStatusesMoveTogether shows. The second connection lets a row give them
    // different values.
    const SeamConnection b(*registry, 1);
    // The fields are written directly, not through setStatus(), so the row's two statuses reach
    // the calculation exactly as given.
    a.state->status = row.own;
    registry->m_status = row.global;
    for (int i = 0; i < row.busyTasks; ++i)
        registry->busyInc();
    registry->setUserActive(row.active);

    Why why = Why::Chosen;
    EXPECT_EQ(registry->effectiveStatus(a.id, &why), row.expected);
    EXPECT_EQ(why, row.why);
}

// A status is only ever lowered, in the order available, busy, invisible, offline, and the reason
// names the rule that lowered it. Invisible under a global busy is already lower, so it stays with
// Chosen. Idle under a global invisible keeps Global, as the idle rule has nothing left to lower.
// Busy tasks come before the idle rule: two tasks and an inactive user give busy, not invisible.
const EffectiveCase effectiveCases[] = {
    {"Chosen", Status::Available, Status::Available, 0, true, Status::Available, Why::Chosen},
    {"GlobalBusyLowersAvailable", Status::Available, Status::Busy, 0, true, Status::Busy, Why::Global},
    {"InvisibleStaysUnderGlobalBusy", Status::Invisible, Status::Busy, 0, true, Status::Invisible, Why::Chosen},
    {"GlobalOffline", Status::Busy, Status::Offline, 0, true, Status::Offline, Why::Global},
    {"BusyTaskMakesBusy", Status::Available, Status::Available, 1, true, Status::Busy, Why::BusyTasks},
    {"BusyTaskKeepsTheIdleRuleOff", Status::Available, Status::Available, 2, false, Status::Busy, Why::BusyTasks},
    {"IdleAvailableIsInvisible", Status::Available, Status::Available, 0, false, Status::Invisible, Why::Inactive},
    {"IdleBusyIsInvisible", Status::Busy, Status::Available, 0, false, Status::Invisible, Why::Inactive},
    {"IdleOfflineStaysOffline", Status::Offline, Status::Available, 0, false, Status::Offline, Why::Chosen},
    {"IdleUnderGlobalInvisible", Status::Available, Status::Invisible, 0, false, Status::Invisible, Why::Global},
};

INSTANTIATE_TEST_SUITE_P(Table, EffectiveStatus, testing::ValuesIn(effectiveCases),
                         [](const testing::TestParamInfo<EffectiveCase>& row) { return std::string(row.param.name); });

TEST_F(Registry, EffectiveStatusIsOfflineWithoutAModelOrWhileShuttingDown)
{
    const SeamConnection a(*registry, 0);
    // Id 5 was never added. The null second argument shows that a caller who does not need the
    // reason may leave it out.
    EXPECT_EQ(registry->effectiveStatus(5, nullptr), Status::Offline);
    registry->shutDown();
    EXPECT_EQ(registry->effectiveStatus(a.id, nullptr), Status::Offline);
}

TEST_F(Registry, ABusyTaskCountsWhileItsObjectLives)
{
    const SeamConnection a(*registry, 0);
    {
        // The inner scope ends the task's life. No call gives the busy count back; the destruction
        // of the object has to do it.
        QObject task;
        registry->busyTask(&task);
        EXPECT_EQ(registry->effectiveStatus(a.id, nullptr), Status::Busy);
    }
    // Nothing runs the event loop between the end of the scope and this line, so the count must
    // fall during the destruction itself.
    EXPECT_EQ(registry->m_busy_count, 0);
    EXPECT_EQ(registry->effectiveStatus(a.id, nullptr), Status::Available);
}

TEST_F(Registry, TheStatusPassBringsConnectionsOnlineAndReportsChanges)
{
    const SeamConnection a(*registry, 0);
    const SeamConnection b(*registry, 1);
    // Connection 1 is offline by choice, so the same pass must bring one connection online and
    // leave the other alone.
    b.state->status = Status::Offline;
    a.state->logged_in = true;

    registry->handleStatus();
    EXPECT_TRUE(a.connection->m_connect);
    EXPECT_FALSE(b.connection->m_connect);
    // sent is one flat list of words, so a command and its argument take two entries. A size of 2
    // after the second pass therefore means that nothing more was sent.
    EXPECT_EQ(*a.sent, QStringList({"!status", "available"}));
    registry->handleStatus();
    EXPECT_EQ(a.sent->size(), 2) << "an unchanged status is reported once";

    // Only the global status changes here. The connection's own is still available, so the
    // reported "busy" comes from the effective status, not from the chosen one.
    registry->m_status = Status::Busy;
    registry->handleStatus();
    EXPECT_EQ(a.sent->mid(2), QStringList({"!status", "busy"}));
}

TEST_F(Registry, TheStatusPassClearsAModelThatMustGoOffline)
{
    const SeamConnection a(*registry, 0);
    // The second connection keeps the offline choice below with connection 0; with one connection
    // the pass would carry it over to the global status.
    const SeamConnection b(*registry, 1);
    a.state->logged_in = true;
    // One client entry, so that the empty check after the pass proves a real clearing.
    a.state->clients[QStringLiteral("c1")][QStringLiteral("nick")] = QStringLiteral("Bob");
    a.state->status = Status::Offline;

    registry->handleStatus();
    EXPECT_FALSE(a.state->logged_in);
    EXPECT_TRUE(a.state->clients.isEmpty());
    EXPECT_FALSE(a.connection->m_connect);
}

TEST_F(Registry, WithOneConnectionBothStatusesMoveTogether)
{
    const SeamConnection a(*registry, 0);
    // Without an id this sets the global status, and the only connection follows at once. The
    // other direction, below, needs a status pass: a status written to the model reaches the
    // global one in handleStatus().
    registry->setStatus(Status::Busy);
    EXPECT_EQ(a.state->status, Status::Busy);
    EXPECT_EQ(registry->status(), Status::Busy);

    a.state->status = Status::Invisible;
    registry->handleStatus();
    EXPECT_EQ(registry->status(), Status::Invisible);
}

TEST_F(Registry, AnIdleSupporterRaisesOneInactiveEventPerConnection)
{
    RecordingHooks hooks;
    const SeamConnection a(*registry, 0);
    const SeamConnection b(*registry, 1);
    // An offline connection is not lowered by the idle rule, so it raises no event and the list
    // holds connection 0 alone.
    b.state->status = Status::Offline;
    registry->setUserActive(false);
    registry->handleStatus();
    EXPECT_EQ(hooks.calls, QStringList({"eventAutoInactive 0"}));
}

TEST_F(Registry, TerminatingAConnectionTakesItOffline)
{
    const SeamConnection a(*registry, 0);
    a.state->logged_in = true;
    registry->terminateConnection(a.id);
    // The model is logged out and offline as soon as the call returns, while m_connect is checked
    // only after pending events have run.
    EXPECT_FALSE(a.state->logged_in);
    EXPECT_EQ(a.state->status, Status::Offline);
    connections_test::settle();
    EXPECT_FALSE(a.connection->m_connect);
}

TEST_F(Registry, LoggedInNeedsTheConnectionsLoginAndTheModels)
{
    const SeamConnection a(*registry, 0);
    a.state->logged_in = true;
    // The model's flag alone is not enough. The steps go through model only, both, and connection
    // only, then an id that does not exist, which counts as not logged in.
    EXPECT_FALSE(registry->loggedIn(a.id));
    a.connection->setSeamConnected(true);
    EXPECT_TRUE(registry->loggedIn(a.id));
    a.state->logged_in = false;
    EXPECT_FALSE(registry->loggedIn(a.id));
    EXPECT_FALSE(registry->loggedIn(7));
}

TEST_F(Registry, ShutDownLeavesOwnChatsAndKeepsTheFirstDeadline)
{
    const SeamConnection a(*registry, 0);
    a.state->mychats = {QStringLiteral("x")};
    // No adapter is logged in at this point either, so the answer is false because shutDown() has
    // not been called yet.
    EXPECT_FALSE(registry->shutDownComplete());
    registry->shutDown();
    const long long deadline = registry->m_exit;
    // The second call must neither move the deadline, or repeated calls could put off the exit for
    // ever, nor send the leave command again. The exact list below checks the latter.
    registry->shutDown();

    EXPECT_EQ(registry->m_exit, deadline);
    // The clock is read after both calls, so at least 9000 must still be left at this moment.
    EXPECT_GE(deadline, bruk::relative_time() + 9000);
    EXPECT_EQ(*a.sent, QStringList({"!leave-chat", "x"}));
    EXPECT_TRUE(a.state->mychats.isEmpty());
    EXPECT_TRUE(registry->shutDownComplete()) << "no adapter is logged in";
}

TEST_F(Registry, RequestsGoOutOnTheSeamAndNeedALogin)
{
    const SeamConnection a(*registry, 0);
    // Before the login a request returns null and sends nothing. It also uses up no request
    // number: the first one sent below is number 0.
    EXPECT_EQ(registry->chatText(a.id, QStringLiteral("ch")), nullptr);
    EXPECT_TRUE(a.sent->isEmpty());

    a.state->logged_in = true;
    QObject* text = registry->chatText(a.id, QStringLiteral("ch"));
    // The times go out as whole seconds since 1970. The first is negative and the second is above
    // 4294967295, the largest unsigned 32-bit value, so both ends need a signed 64-bit number.
    QObject* history =
        registry->chatHistory(a.id, QDateTime::fromSecsSinceEpoch(-100), QDateTime::fromSecsSinceEpoch(5000000000LL));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(history, nullptr);
    // After each command comes a number that counts the requests, 0 and then 1. It is not the
    // connection id, which is 0 for both.
    EXPECT_EQ(*a.sent, QStringList({"?chat-text", "0", "ch", "?chat-history-from-to", "1", "-100", "5000000000"}));
    EXPECT_EQ(registry->chatPlain(9, QStringLiteral("ch")), nullptr);
}

TEST_F(Registry, SettingsInForceFollowTheDomainFlags)
{
    const SeamConnection a(*registry, 0);
    // With the flag off, the connection's own integration settings are in force. The rivet flag is
    // left as it was, so those settings come from the model.
    a.connection->integrationDomain = false;
    a.connection->integrationSettings->hideUrl = true;
    EXPECT_EQ(registry->integrationSettings(a.id), a.connection->integrationSettings.data());
    EXPECT_TRUE(registry->hideUrl(a.id));
    EXPECT_TRUE(registry->hideUrlAll());
    EXPECT_EQ(registry->rivetSettings(a.id), a.state->m_rivetSettings.data());
    EXPECT_EQ(registry->scheduleSettings(9), nullptr);

    // hideUrlAll() needs every connection to hide the address. The new one does not, so the answer
    // turns false although connection 0 is unchanged.
    const SeamConnection b(*registry, 1);
    EXPECT_FALSE(registry->hideUrlAll());
}

TEST_F(Registry, CustomClientInfoTakesEachNameOnce)
{
    const SeamConnection a(*registry, 0);
    const SeamConnection b(*registry, 1);
    a.connection->integrationDomain = false;
    b.connection->integrationDomain = false;
    // Entries are split at ";" and then at ":" into name and title. The empty entry and "x", which
    // has no title, are dropped, and "extra" is ignored as a third part. Connection 0 is read
    // first, so its "tel:Phone" wins over "tel:Other" from connection 1, which adds only "age".
    a.connection->integrationSettings->customClientInfo = QStringLiteral("tel:Phone;;x;org:Company:extra");
    b.connection->integrationSettings->customClientInfo = QStringLiteral("tel:Other;age:Age");

    const QList<QPair<QString, QString>> expected{{"tel", "Phone"}, {"org", "Company"}, {"age", "Age"}};
    EXPECT_EQ(registry->customClientInfo(), expected);
}

class PasswordQuestion : public Registry {
protected:
    void SetUp() override
    {
        Registry::SetUp();
        a = std::make_unique<SeamConnection>(*registry, 0, QStringLiteral("a.example"), QStringLiteral("ann"));
        b = std::make_unique<SeamConnection>(*registry, 1, QStringLiteral("b.example"), QStringLiteral("bob"));
    }

    // Declared before the two connections and so destroyed after them; the hooks are there for as
    // long as the connections are.
    RecordingHooks hooks;
    std::unique_ptr<SeamConnection> a;
    std::unique_ptr<SeamConnection> b;
};

TEST_F(PasswordQuestion, TwoRefusalsAreAskedOnceEach)
{
    // The hooks give this answer to every question. Both requests are made before events run, so
    // the second has to wait its turn and not get lost.
    hooks.answer = QStringLiteral("secret");
    QSignalSpy updated(registry.get(), &Connections::updateUsernameAndPassword);
    a->connection->requestPassword();
    b->connection->requestPassword();
    connections_test::settle();

    EXPECT_EQ(hooks.asked, QList<int>({0, 1}));
    EXPECT_EQ(a->connection->password, QStringLiteral("secret"));
    EXPECT_FALSE(a->connection->askingForPassword());
    EXPECT_FALSE(b->connection->askingForPassword());
    // ASSERT protects the indexing below. The first argument of the signal is the connection id,
    // which shows that the updates come in the order of the requests.
    ASSERT_EQ(updated.size(), 2);
    EXPECT_EQ(updated[0][0].toInt(), 0);
    EXPECT_EQ(updated[1][0].toInt(), 1);
    EXPECT_TRUE(hooks.texts[0].contains(QStringLiteral("a.example")));
}

TEST_F(PasswordQuestion, ACancelledQuestionTakesTheConnectionOffline)
{
    // hooks.answer is left unset, which counts as a cancelled question. The status is set to
    // available first, so that offline can only come from the cancelling.
    a->state->status = Status::Available;
    a->connection->requestPassword();
    connections_test::settle();

    EXPECT_EQ(hooks.asked, QList<int>({0}));
    EXPECT_EQ(a->state->status, Status::Offline);
    EXPECT_FALSE(a->connection->m_connect);
    // The offline status is stored as well, as the word "offline". Connection 0 has entry 1 in the
    // settings, one above its id.
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("Connections/1/status")).toString(),
              QStringLiteral("offline"));
}

TEST_F(PasswordQuestion, ARefusalWhileAskingIsAskedAfterwardsNotOnTop)
{
    hooks.answer = QStringLiteral("pw");
    int depth = 0;
    int deepest = 0;
    // Runs while a question is open. settle() handles events inside it, much as a modal dialog
    // does, so a second question opened on top would enter here again and raise depth to 2.
    hooks.whileAsking = [&](int connection) {
        ++depth;
        deepest = std::max(deepest, depth);
        // Only the question for connection 0 triggers the other refusal. Without the condition,
        // the question for connection 1 would ask for itself again.
        if (connection == 0)
            b->connection->requestPassword();
        connections_test::settle();
        --depth;
    };
    a->connection->requestPassword();
    connections_test::settle();

    EXPECT_EQ(hooks.asked, QList<int>({0, 1}));
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(b->connection->askingForPassword());
}

TEST_F(PasswordQuestion, WithoutWindowSideTheQuestionIsCancelled)
{
    // Takes the recording hooks out, so there is nobody to ask. The connection must end offline,
    // as after a cancelled question, and not wait for an answer.
    KvoTovani::installUiHooks(nullptr);
    a->connection->requestPassword();
    connections_test::settle();
    EXPECT_TRUE(hooks.asked.isEmpty());
    EXPECT_EQ(a->state->status, Status::Offline);
}

}  // namespace
