// The registry's settings and secrets: the connection list read and written,
// keys stored by position after removals, the account record sent only once
// the server's arrived, and passwords kept in the secret store, never in the
// file or a log line.
#include "hooks.h"
#include "seam.h"

#include "core/qtutils_vdb_optin.h"
#include "model/tovani_account_secrets.h"

#include "support/qt_message_capture.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using connections_test::MemoryStore;
using connections_test::SeamConnection;
using KvoTovani::AccountSecrets;
using KvoTovani::Connections;
using Status = KvoTovani::ConnectionState::Status;

// Writes a "Connections" array as an older console left it, with the
// global status and each entry's offline unless given, so that no
// connection goes to the network.
void writeConnections(const QList<QMap<QString, QVariant>>& entries)
{
    auto settings = KvoTovani::settingsStore();
    settings->setValue(QStringLiteral("status"), QStringLiteral("offline"));
    settings->beginWriteArray(QStringLiteral("Connections"), static_cast<int>(entries.size()));
    // QSettings numbers array entries from one in its keys, so index 0 here is stored under
    // "Connections/1/...". That is why the tests below look up "Connections/1/password" for the
    // first connection.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        settings->setArrayIndex(static_cast<int>(i));
        // The default goes in before the entry's own keys, so an entry that brings its own
        // "status" overwrites it. {{"status", ""}} ends with an empty status, {} with offline.
        settings->setValue(QStringLiteral("status"), QStringLiteral("offline"));
        for (auto it = entries[i].begin(); it != entries[i].end(); ++it)
            settings->setValue(it.key(), it.value());
    }
    settings->endArray();
    // Pushes the entries out to the file before a test builds the registry that reads them.
    settings->sync();
}

// Asks the settings rather than the registry, so a check sees what was written and not what the
// registry still holds in memory. A missing key gives an invalid QVariant, which converts to an
// empty string or 0.
QVariant stored(const QString& key)
{
    return KvoTovani::settingsStore()->value(key);
}

// Gives each test cleared settings and a new secret store. The store outlives the registries built
// on it, so a second makeRegistry(store) in the same test stands for the next start with the same
// keyring.
class Settings : public testing::Test {
protected:
    void SetUp() override
    {
        // There is no TearDown, so what one test leaves in the settings stays until this call.
        // Without it the next registry would load the previous test's connections.
        connections_test::clearSettings();
        store = std::make_shared<MemoryStore::Shared>();
    }

    // The state behind the MemoryStore, shared with the registry under test. Tests preset its
    // entries or faults before the registry is built and read its entries and write count
    // afterwards.
    std::shared_ptr<MemoryStore::Shared> store;
};

TEST_F(Settings, ConnectionsComeBackAsTheyWereSaved)
{
    {
        auto registry = connections_test::makeRegistry(store);
        // Id 4 differs from the entry's position, so the check of the id below fails if the
        // position is read back in its place.
        const SeamConnection a(*registry, 4, QStringLiteral("h.example:7000/tcp"), QStringLiteral("ann"));
        a.connection->description = QStringLiteral("Desk");
        a.connection->integrationDomain = false;
        a.connection->integrationSettings->chatInfoLink = QStringLiteral("https://info.example/");
        a.connection->scheduleSettings->rules = KvoTovani::scheduledHoursFromString(QStringLiteral("1-5=08:00-17:00"));
        // The connection is Busy while the registry is Offline, so swapping the two stored
        // statuses, or using one for both, would fail the checks below.
        a.state->status = Status::Busy;
        registry->m_status = Status::Offline;
        registry->saveSettings();
    }
    // The first registry is gone by now, so what this one reports can come only from the settings
    // and the store.
    auto registry = connections_test::makeRegistry(store);

    ASSERT_EQ(registry->connections(), QList<int>({4}));
    const KvoTovani::Connection* c = registry->connection(4);
    EXPECT_EQ(c->server, QStringLiteral("h.example:7000/tcp"));
    EXPECT_EQ(c->user, QStringLiteral("ann"));
    EXPECT_EQ(c->description, QStringLiteral("Desk"));
    EXPECT_FALSE(c->integrationDomain);
    // Left at its default above, unlike integrationDomain, so that switching one domain off is
    // shown not to carry over to its neighbour.
    EXPECT_TRUE(c->remoteDesktopDomain);
    EXPECT_EQ(c->integrationSettings->chatInfoLink, QStringLiteral("https://info.example/"));
    EXPECT_EQ(KvoTovani::scheduledHoursToString(c->scheduleSettings->rules), QStringLiteral("1-5=08:00-17:00"));
    EXPECT_EQ(registry->connection_state(4)->status, Status::Busy);
    EXPECT_EQ(registry->status(), Status::Offline);
}

TEST_F(Settings, AHandEditedFileWithTheLargestIdKeepsEveryConnection)
{
    // The first entry takes the largest int as its id and the next two have none. Counting on from
    // the highest id would overflow here: 2147483647 + 1 does not fit in an int. The entries still
    // need three distinct ids, none of them negative.
    writeConnections({{{QStringLiteral("connectionId"), std::numeric_limits<int>::max()},
                       {QStringLiteral("server"), QStringLiteral("a.example")}},
                      {{QStringLiteral("server"), QStringLiteral("b.example")}},
                      {{QStringLiteral("server"), QStringLiteral("c.example")}}});
    QList<int> ids;
    {
        auto registry = connections_test::makeRegistry(store);
        ids = registry->connections();
        // Two entries given the same id would leave fewer than three connections, so this count
        // also catches a collision.
        ASSERT_EQ(ids.size(), 3);
        // As the settings' OK saves them.
        registry->saveSettings();
    }
    auto again = connections_test::makeRegistry(store);
    // The ids handed out at the first load have to be saved with the entries. The second load then
    // reads the same ids in the same order instead of handing out new ones.
    EXPECT_EQ(again->connections(), ids);
    QStringList servers;
    for (int id : again->connections()) {
        EXPECT_GE(id, 0);
        servers << again->connection(id)->server;
    }
    // Sorted because the test does not fix which server gets which id, only that none is lost.
    servers.sort();
    EXPECT_EQ(servers, QStringList({"a.example", "b.example", "c.example"}));
}

TEST_F(Settings, MissingKeysReadAsTheirDefaults)
{
    // The empty status replaces the helper's offline in the first entry, and the second keeps
    // offline. Neither has a "connectionId", so they become 0 and 1.
    writeConnections({{{"status", ""}}, {}});
    auto registry = connections_test::makeRegistry(store);

    EXPECT_EQ(registry->connections(), QList<int>({0, 1})) << "a second entry without id moves on";
    EXPECT_TRUE(registry->connection(0)->remoteDesktopDomain);
    EXPECT_TRUE(registry->connection(0)->scheduleDomain);
    EXPECT_EQ(registry->connection_state(0)->status, Status::Available) << "an empty status reads as available";
    EXPECT_EQ(registry->connection_state(1)->status, Status::Offline);
}

TEST_F(Settings, AnEmptyStoreGivesAnEmptyAvailableRegistry)
{
    // No global status is stored here, unlike after writeConnections, so this covers the fallback
    // for the missing key.
    auto registry = connections_test::makeRegistry(store);
    EXPECT_TRUE(registry->connections().isEmpty());
    EXPECT_EQ(registry->status(), Status::Available);
}

TEST_F(Settings, IdleSettingsRoundTripAndZeroSwitchesDetectionOff)
{
    // Zero in the file means detection is off and is held in memory as a negative number of
    // seconds. Saving has to turn that back into 0, or the negative value would reach the file.
    KvoTovani::settingsStore()->setValue(QStringLiteral("userActivity"), 0);
    auto registry = connections_test::makeRegistry(store);
    ASSERT_NE(registry->userActivity(), nullptr);
    EXPECT_LT(registry->userActivity()->seconds(), 0);
    registry->saveSettings();
    EXPECT_EQ(stored(QStringLiteral("userActivity")).toInt(), 0);

    registry->setUserActivity(7, {});
    registry->saveSettings();
    EXPECT_EQ(stored(QStringLiteral("userActivity")).toInt(), 7);
}

// Values such as "protocol" lie under an entry's position, not its id. Removing id 1 moves id 2
// from position 1 + 1 to position 1 and id 3 from position 3 to position 2, and their values have
// to move along.
TEST_F(Settings, PositionalKeysFollowTheirConnectionAfterARemoval)
{
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 1);
    const SeamConnection b(*registry, 2);
    const SeamConnection c(*registry, 3);
    // Puts ids 1, 2 and 3 at positions 1, 2 and 3 before further values are stored beside them.
    registry->saveSettings();
    {
        auto settings = KvoTovani::settingsStore();
        for (int id : {1, 2, 3}) {
            registry->setConnectionSetting(*settings, id, QStringLiteral("protocol"), QStringLiteral("p%1").arg(id));
            registry->setConnectionSetting(*settings, id, QStringLiteral("trEngine"), QStringLiteral("t%1").arg(id));
        }
        // Leaves a gap at id 2. After the removal id 2 takes position 1, where id 1 had "t1", so a
        // move that copies the present values but does not clear the absent ones would hand "t1"
        // to id 2.
        settings->remove(QStringLiteral("Connections/2/trEngine"));
    }

    registry->removeConnection(1);
    registry->saveSettings();

    auto settings = KvoTovani::settingsStore();
    EXPECT_EQ(registry->getConnectionSetting(*settings, 2, QStringLiteral("protocol")).toString(),
              QStringLiteral("p2"));
    EXPECT_FALSE(registry->getConnectionSetting(*settings, 2, QStringLiteral("trEngine")).isValid());
    EXPECT_EQ(registry->getConnectionSetting(*settings, 3, QStringLiteral("protocol")).toString(),
              QStringLiteral("p3"));
    EXPECT_EQ(registry->getConnectionSetting(*settings, 3, QStringLiteral("trEngine")).toString(),
              QStringLiteral("t3"));
    // Two entries remain, so position 3 has to be emptied. A value left there would be picked up
    // by the next connection to take that position.
    EXPECT_FALSE(settings->contains(QStringLiteral("Connections/3/protocol")));
    EXPECT_FALSE(settings->contains(QStringLiteral("Connections/3/connectionId")));
    EXPECT_EQ(stored(QStringLiteral("Connections/size")).toInt(), 2);
    EXPECT_FALSE(registry->getConnectionSetting(*settings, 1, QStringLiteral("protocol")).isValid());
}

TEST_F(Settings, TheAccountRecordIsSentOnlyOnceTheServersArrived)
{
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 0);
    // Connected and logged in, so the one thing that holds the record back is that the server's
    // has not arrived.
    a.connection->setSeamConnected(true);
    a.state->logged_in = true;

    registry->saveSettings();
    EXPECT_TRUE(a.sent->isEmpty()) << "an empty record would wipe the server's";

    a.state->m_accountReceived = true;
    a.state->m_account->name = QStringLiteral("Ann");
    a.state->m_account->email = QStringLiteral("ann@example.org");
    registry->saveSettings();
    // One command of three parts per field. The face was not set, and it is sent all the same, as
    // an empty value.
    EXPECT_EQ(*a.sent,
              QStringList({"!set-domain-data", "nick", "Ann", "!set-domain-data", "email", "ann@example.org",
                           "!set-domain-data", "face", ""}));
}

TEST_F(Settings, PasswordsGoToTheStoreAndStayEmptyInTheFile)
{
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 0, QStringLiteral("h.example"), QStringLiteral("ann"));
    a.connection->password = QStringLiteral("pw-1");
    a.connection->rivetSettings->deskPassword = QStringLiteral("desk-1");
    registry->saveSettings();
    // The store's answers arrive after the save has returned, so the entries are checked once
    // these have been worked through.
    connections_test::settle();

    EXPECT_EQ(store->entries.value(QStringLiteral("account:ann@h.example")), QStringLiteral("pw-1"));
    EXPECT_EQ(store->entries.value(QStringLiteral("remote-desktop:ann@h.example")), QStringLiteral("desk-1"));
    // Checked apart from the value, because a missing key would read as an empty string too. The
    // key stays in the file with nothing in it.
    EXPECT_TRUE(KvoTovani::settingsStore()->contains(QStringLiteral("Connections/1/password")));
    EXPECT_EQ(stored(QStringLiteral("Connections/1/password")).toString(), QString());
    EXPECT_EQ(stored(QStringLiteral("Connections/1/KvoRivetDeskPassword")).toString(), QString());

    const int writes = store->writes;
    registry->saveSettings();
    connections_test::settle();
    EXPECT_EQ(store->writes, writes) << "an unchanged secret is not written again";
}

TEST_F(Settings, AChangedUserMovesTheEntriesAndARemovalDeletesThem)
{
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 0, QStringLiteral("h.example"), QStringLiteral("ann"));
    a.connection->password = QStringLiteral("pw-1");
    registry->saveSettings();
    connections_test::settle();

    // The user is part of the entry's name, so the password has to be stored under the new name
    // and the old entry deleted. Comparing the whole key list shows both at once.
    a.connection->user = QStringLiteral("anna");
    registry->saveSettings();
    connections_test::settle();
    EXPECT_EQ(store->entries.keys(), QStringList({"account:anna@h.example"}));

    registry->removeConnection(a.id);
    connections_test::settle();
    EXPECT_TRUE(store->entries.isEmpty());
}

TEST_F(Settings, AStoredPasswordIsReadBeforeTheFirstAttempt)
{
    store->entries[QStringLiteral("account:ann@h.example")] = QStringLiteral("kept");
    store->entries[QStringLiteral("remote-desktop:ann@h.example")] = QStringLiteral("desk");
    // The state a save leaves behind: the "password" key is there but empty, and the password
    // itself is in the store.
    writeConnections({{{"connectionId", 2}, {"server", "h.example"}, {"user", "ann"}, {"password", ""}}});
    auto registry = connections_test::makeRegistry(store);
    KvoTovani::Connection* c = registry->connection(2);
    // The read is still out right after the constructor. A login tried now would go out with an
    // empty password, which is what passwordPending() lets the caller hold back.
    EXPECT_TRUE(c->passwordPending());

    ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
    EXPECT_EQ(c->password, QStringLiteral("kept"));
    EXPECT_EQ(c->rivetSettings->deskPassword, QStringLiteral("desk"));
}

TEST_F(Settings, AReadThatNeverAnswersEndsAfterItsLimit)
{
    // Reads get no answer, so the pending state can end only by the read's own limit. The 20
    // seconds below are the longest the test waits, and it goes on as soon as the state ends.
    store->answers = false;
    writeConnections({{{"server", "h.example"}, {"user", "ann"}}});
    auto registry = connections_test::makeRegistry(store);
    KvoTovani::Connection* c = registry->connection(0);
    ASSERT_TRUE(c->passwordPending());
    EXPECT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(c->password.isEmpty());
}

// Runs with the parameter true for a keyring that is there and false for none.
class ClearPassword : public Settings, public testing::WithParamInterface<bool> {};

TEST_P(ClearPassword, IsUsedAndBlankedInTheFileOnlyOnceTheStoreHoldsIt)
{
    const bool keyring = GetParam();
    store->available = keyring;
    writeConnections(
        {{{"server", "h.example"}, {"user", "ann"}, {"password", "clear-pw"}, {"KvoRivetDeskPassword", "clear-desk"}}});
    // Set up before the registry, so that lines logged while it loads the clear passwords are
    // captured as well.
    test_support::QtMessageCapture debug;
    auto registry = connections_test::makeRegistry(store);
    // The answers to the start's own attempt come in before the save, so the save knows whether
    // the store holds the passwords and may blank them in the file.
    connections_test::settle();
    registry->saveSettings();
    connections_test::settle();

    const KvoTovani::Connection* c = registry->connection(0);
    EXPECT_EQ(c->password, QStringLiteral("clear-pw"));
    EXPECT_EQ(c->rivetSettings->deskPassword, QStringLiteral("clear-desk"));
    EXPECT_FALSE(c->passwordPending());
    if (keyring) {
        EXPECT_EQ(store->entries.value(QStringLiteral("account:ann@h.example")), QStringLiteral("clear-pw"));
        EXPECT_EQ(store->entries.value(QStringLiteral("remote-desktop:ann@h.example")), QStringLiteral("clear-desk"));
        EXPECT_EQ(stored(QStringLiteral("Connections/1/password")).toString(), QString());
        EXPECT_EQ(stored(QStringLiteral("Connections/1/KvoRivetDeskPassword")).toString(), QString());
    } else {
        EXPECT_TRUE(store->entries.isEmpty());
        // Kept where it was, so the next start with a keyring still has it.
        EXPECT_EQ(stored(QStringLiteral("Connections/1/password")).toString(), QStringLiteral("clear-pw"));
        EXPECT_EQ(stored(QStringLiteral("Connections/1/KvoRivetDeskPassword")).toString(),
                  QStringLiteral("clear-desk"));
    }
    // Checked for both parameters, since a refused write is just as likely a place to log the
    // value as a successful one.
    EXPECT_FALSE(debug.contains(QStringLiteral("clear-pw")));
    EXPECT_FALSE(debug.contains(QStringLiteral("clear-desk")));
}

INSTANTIATE_TEST_SUITE_P(Keyring, ClearPassword, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "WithKeyring" : "WithoutKeyring");
                         });

TEST_F(Settings, TheInspectorShowsThePasswordMasked)
{
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 0);
    a.connection->password = QStringLiteral("pw-9");
    // Collects the members by name as text and drops nested objects, since the password and user
    // are direct members of the connection.
    struct Inspect : QtUtils::VisualDebuggerInspect {
        void addMember(QString name, QVariant value) override { members[name] = value.toString(); }
        void addNested(QString, QtUtils::VisualDebuggerInspectable&) override {}
        QMap<QString, QString> members;
    } inspect;
    ASSERT_TRUE(QtUtils::invokeInspect(a.connection, &inspect));
    // Eight asterisks for the four characters of "pw-9", so the mask does not give away the
    // length.
    EXPECT_EQ(inspect.members.value(QStringLiteral("password")), QStringLiteral("********"));
    EXPECT_EQ(inspect.members.value(QStringLiteral("user")), QStringLiteral("me"));
}

}  // namespace
