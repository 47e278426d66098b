// The registry's update checks and stored tables on the seam: the manual
// check's notice and what suppresses it, the protocol names, and tables that
// never reach the store.
#include "hooks.h"
#include "seam.h"

#include "core/qtutils_app.h"
#include "tr/bruk_tr_engine.h"

#include <gtest/gtest.h>

namespace {

using connections_test::RecordingHooks;
using connections_test::SeamConnection;
using KvoTovani::Connections;

// The full text of the recorded hook call, so tests can compare the whole call list and an extra
// or altered call fails too.
QString notice()
{
    return QStringLiteral("noUpdatesAvailable %1 There are no updates available.").arg(QtUtils::applicationName());
}

class Updates : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
    }

    // Callers may drop the returned handle: the tests below do, and the registry still finds a
    // logged-in connection afterwards.
    SeamConnection loggedIn(int id)
    {
        SeamConnection seam(*registry, id);
        seam.connection->setSeamConnected(true);
        seam.state->logged_in = true;
        return seam;
    }

    // Writes straight to the settings store, so a test can leave a connection with only some of
    // its keys.
    void setSetting(int id, const char* key, const QString& value)
    {
        auto settings = KvoTovani::settingsStore();
        registry->setConnectionSetting(*settings, id, QString::fromLatin1(key), value);
    }

    RecordingHooks hooks;
    std::unique_ptr<Connections> registry;
};

TEST_F(Updates, AManualCheckWithNobodyLoggedInNotifiesAtOnce)
{
    // The connection exists but is not logged in, so login decides the outcome here, not an empty
    // registry.
    SeamConnection(*registry, 0);
    registry->checkForUpdatesManual();
    EXPECT_EQ(hooks.calls, QStringList{notice()});
    EXPECT_FALSE(registry->updateNoticePending());
}

TEST_F(Updates, AnOfferInsideTheWindowSuppressesTheNotice)
{
    loggedIn(0);
    registry->checkForUpdatesManual();
    ASSERT_TRUE(registry->updateNoticePending());
    registry->thereWereUpdates();
    EXPECT_FALSE(registry->updateNoticePending());
    // Called by hand as the end of the window; the offer has already cleared the pending notice,
    // so this must record nothing.
    registry->thereWereNoUpdates();
    connections_test::settle();
    EXPECT_TRUE(hooks.calls.isEmpty());
}

TEST_F(Updates, TheWindowsEndShowsTheNoticeOnceAndAutomaticChecksNever)
{
    loggedIn(0);
    registry->checkForUpdates();
    // An automatic check leaves no notice pending, so the same call that ends a manual check stays
    // silent.
    registry->thereWereNoUpdates();
    EXPECT_TRUE(hooks.calls.isEmpty());

    registry->checkForUpdatesManual();
    registry->checkForUpdatesManual();  // the second replaces the first
    registry->thereWereNoUpdates();     // what the pending timer runs
    // The first call used up the pending notice, so two manual checks and two ends still give one
    // entry.
    registry->thereWereNoUpdates();
    connections_test::settle();
    EXPECT_EQ(hooks.calls, QStringList{notice()});
}

TEST_F(Updates, ProtocolsNeedBothNamesOfAnExistingConnection)
{
    SeamConnection(*registry, 0);
    SeamConnection(*registry, 1);
    setSetting(0, "protocol", QStringLiteral("11"));
    setSetting(0, "cp_protocol", QStringLiteral("3"));
    // Connection 1 gets no cp_protocol, and id 7 below was never created; both lookups must return
    // false.
    setSetting(1, "protocol", QStringLiteral("12"));
    QString protocol;
    QString cpProtocol;
    EXPECT_TRUE(registry->protocols(0, protocol, cpProtocol));
    EXPECT_EQ(protocol, QStringLiteral("11"));
    EXPECT_EQ(cpProtocol, QStringLiteral("3"));
    EXPECT_FALSE(registry->protocols(1, protocol, cpProtocol));
    EXPECT_FALSE(registry->protocols(7, protocol, cpProtocol));
}

TEST_F(Updates, ATableThatDoesNotDecodeIsNeverStored)
{
    SeamConnection(*registry, 0);
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not an LZMA buffer at all"),
        QByteArray::fromHex("5d00001000ffffffffffffffff00"),
    };
    for (const QByteArray& table : cases) {
        registry->setTrEngine(0, table);
        // No connection has id 5, so each bad table is also tried on an unknown id.
        registry->setTrEngine(5, table);
    }
    auto settings = KvoTovani::settingsStore();
    // An invalid QVariant means the key was never written; a stored empty QByteArray would be
    // valid and fail here.
    EXPECT_FALSE(registry->getConnectionSetting(*settings, 0, QStringLiteral("trEngine")).isValid());
    bruk::tr_engine table;
    EXPECT_FALSE(registry->getTrEngine(0, table));
}

}  // namespace
