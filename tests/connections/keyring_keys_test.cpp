// What the keyring keeps for the registry's connections across starts: two
// connections of one account share their password, so removing one keeps
// the other's; a password typed while the start's read is out is the one
// kept, under the user and server the connection has when the read ends;
// the end of a run waits a while for what was typed to land and says what
// did not, and the next start reads such a key rather than remove it; and
// the owed removals the keyring pays together are recorded in one write of
// the settings file.
#include "hooks.h"
#include "seam.h"
#include "settings_files.h"

#include "model/tovani_account_secrets.h"
#include "model/tovani_connection.h"

#include "support/scratch_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using connections_test::MemoryStore;
using connections_test::RecordingHooks;

const QString annKey = QStringLiteral("account:ann@a.example");

QString settingsPath()
{
    return KvoTovani::settingsStore()->fileName();
}

class KeyringKeys : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
        store = std::make_shared<MemoryStore::Shared>();
    }
    void TearDown() override { connections_test::clearSettings(); }

    void writeFile(const std::string& text) { test_support::write_whole(settingsPath().toStdString(), text); }

    std::unique_ptr<KvoTovani::Connections> start()
    {
        return std::make_unique<KvoTovani::Connections>(std::make_unique<MemoryStore>(store),
                                                        [this] { return nowMs; });
    }

    static bool anyPending(const KvoTovani::Connections& registry)
    {
        for (int id : registry.connections()) {
            if (registry.connection(id)->passwordPending())
                return true;
        }
        return false;
    }

    std::shared_ptr<MemoryStore::Shared> store;
    qint64 nowMs = 0;
};

TEST_F(KeyringKeys, RemovingOneOfTwoConnectionsOfAnAccountKeepsTheOthersPassword)
{
    store->entries[annKey] = QStringLiteral("kept");
    writeFile("[Connections]\n1\\connectionId=1\n1\\server=a.example\n1\\status=offline\n1\\user=ann\n"
              "2\\connectionId=2\n2\\server=a.example\n2\\status=offline\n2\\user=ann\nsize=2\n");
    RecordingHooks hooks;
    {
        auto registry = start();
        ASSERT_EQ(registry->connections(), QList<int>({1, 2}));
        ASSERT_TRUE(connections_test::waitFor([&] { return !anyPending(*registry); }));
        registry->removeConnection(1);
        registry->saveSettings();
        connections_test::settle();
    }
    connections_test::settle();
    EXPECT_FALSE(KvoTovani::settingsStore()->contains(KvoTovani::AccountSecrets::owedRemovalsKey()))
        << test_support::read_whole(settingsPath().toStdString());

    auto again = start();
    ASSERT_EQ(again->connections().size(), 1);
    KvoTovani::Connection* left = again->connection(again->connections()[0]);
    ASSERT_TRUE(connections_test::waitFor([&] { return !left->passwordPending(); }));
    connections_test::settle();
    EXPECT_EQ(left->password, QStringLiteral("kept"));
    EXPECT_EQ(store->entries.value(annKey), QStringLiteral("kept"));
}

struct SlowRead {
    const char* name;
    bool timesOut;  // the read passes its limit before the keyring answers
};

class PasswordTypedDuringTheRead : public KeyringKeys, public testing::WithParamInterface<SlowRead> {};

TEST_P(PasswordTypedDuringTheRead, IsTheOneTheNextStartFinds)
{
    store->entries[annKey] = QStringLiteral("old");
    writeFile("[Connections]\n1\\password=\n1\\server=a.example\n1\\status=offline\n1\\user=ann\nsize=1\n");
    store->stopped = true;
    RecordingHooks hooks;
    {
        auto registry = start();
        KvoTovani::Connection* c = registry->connection(0);
        ASSERT_TRUE(c->passwordPending());
        c->password = QStringLiteral("typed");
        registry->saveUsernameAndPassword(0);
        if (GetParam().timesOut) {
            ASSERT_TRUE(connections_test::waitFor([&] {
                nowMs += 100;
                return !c->passwordPending();
            }));
        }
        store->resume();
        ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
        ASSERT_TRUE(
            connections_test::waitFor([&] { return store->entries.value(annKey) == QStringLiteral("typed"); }));
        EXPECT_EQ(c->password, QStringLiteral("typed"));
        connections_test::settle();
    }
    connections_test::settle();

    auto again = start();
    KvoTovani::Connection* c = again->connection(0);
    ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
    EXPECT_EQ(c->password, QStringLiteral("typed"));
}

INSTANTIATE_TEST_SUITE_P(Reads, PasswordTypedDuringTheRead,
                         testing::Values(SlowRead{"KeyringAnswersLate", false}, SlowRead{"ReadTimesOut", true}),
                         [](const testing::TestParamInfo<SlowRead>& row) { return std::string(row.param.name); });

TEST_F(KeyringKeys, AUserChangedWhileTheStartsReadIsOutGetsThePasswordTyped)
{
    const QString bobKey = QStringLiteral("account:bob@a.example");
    store->entries[annKey] = QStringLiteral("old");
    // Both statuses alike, so that nothing but the settings' OK saves.
    writeFile("[General]\nstatus=offline\n\n[Connections]\n1\\password=\n1\\server=a.example\n1\\status=offline\n"
              "1\\user=ann\nsize=1\n");
    store->stopped = true;
    RecordingHooks hooks;
    {
        auto registry = start();
        KvoTovani::Connection* c = registry->connection(0);
        ASSERT_TRUE(c->passwordPending());
        // As the settings' OK saves a new user and password.
        c->user = QStringLiteral("bob");
        c->password = QStringLiteral("typed");
        registry->saveSettings();
        store->resume();
        ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
        ASSERT_TRUE(connections_test::waitFor([&] { return store->entries.value(bobKey) == QStringLiteral("typed"); }));
        // The old user's key was moved away from.
        ASSERT_TRUE(connections_test::waitFor([&] { return !store->entries.contains(annKey); }));
        EXPECT_EQ(c->password, QStringLiteral("typed"));
        connections_test::settle();
    }
    connections_test::settle();

    auto again = start();
    KvoTovani::Connection* c = again->connection(0);
    EXPECT_EQ(c->user, QStringLiteral("bob"));
    ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
    EXPECT_EQ(c->password, QStringLiteral("typed"));
}

struct EndCase {
    const char* name;
    bool readOut;  // the start's read is out when the password is typed; else its write
    bool answers;  // the keyring answers within the end's limit
    const char* next;  // what the next start finds
};

class EndOfRun : public KeyringKeys, public testing::WithParamInterface<EndCase> {};

TEST_P(EndOfRun, WaitsForWhatWasTypedAndSaysWhatTheKeyringDidNotConfirm)
{
    const EndCase& row = GetParam();
    store->entries[annKey] = QStringLiteral("old");
    writeFile("[Connections]\n1\\password=\n1\\server=a.example\n1\\status=offline\n1\\user=ann\nsize=1\n");
    store->stopped = row.readOut;
    RecordingHooks hooks;
    {
        auto registry = start();
        KvoTovani::Connection* c = registry->connection(0);
        if (!row.readOut) {
            ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
            store->stopped = true;
        }
        c->password = QStringLiteral("typed");
        registry->saveUsernameAndPassword(0);
        // Quit at once.
        registry->shutDown();
        connections_test::settle();
        EXPECT_FALSE(registry->shutDownComplete()) << "the end did not wait for the keyring";
        if (row.answers)
            store->resume();
        else
            nowMs += KvoTovani::AccountSecrets::endLimitMs;
        ASSERT_TRUE(connections_test::waitFor([&] { return registry->shutDownComplete(); }));
        const QStringList notices = connections_test::storageNotices(hooks);
        if (row.answers) {
            EXPECT_EQ(store->entries.value(annKey), QStringLiteral("typed"));
            EXPECT_TRUE(notices.isEmpty()) << hooks.calls.join('\n').toStdString();
        } else {
            ASSERT_EQ(notices.size(), 1) << hooks.calls.join('\n').toStdString();
            EXPECT_TRUE(notices[0].contains(QStringLiteral("did not confirm"))) << notices[0].toStdString();
            EXPECT_TRUE(notices[0].contains(annKey)) << notices[0].toStdString();
            EXPECT_FALSE(notices[0].contains(QStringLiteral("typed"))) << notices[0].toStdString();
        }
    }
    connections_test::settle();
    // The run ended with the keyring stopped; a write it had taken may land
    // afterwards.
    store->held.clear();
    store->stopped = false;
    if (!row.answers && !row.readOut)
        store->entries[annKey] = QStringLiteral("typed");

    auto again = start();
    KvoTovani::Connection* c = again->connection(0);
    ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
    connections_test::settle();
    EXPECT_EQ(c->password, QLatin1String(row.next));
    EXPECT_EQ(store->entries.value(annKey), QLatin1String(row.next));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndOfRun,
                         testing::Values(EndCase{"WriteAnsweredWithinTheLimit", false, true, "typed"},
                                         EndCase{"WriteLandingAfterTheEnd", false, false, "typed"},
                                         EndCase{"ReadAnsweredWithinTheLimit", true, true, "typed"},
                                         EndCase{"ReadUnansweredAtTheEnd", true, false, "old"}),
                         [](const testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

// Counts the times a file of the folder was put in place under the settings
// file's name: each is one whole save of it. The passing names' creations are
// watched too, so that the kernel does not merge the renames into one event.
class Renames {
public:
    explicit Renames(const QString& path) : m_name(QFileInfo(path).fileName().toStdString())
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_MOVED_TO | IN_CREATE);
    }
    ~Renames()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Renames(const Renames&) = delete;
    Renames& operator=(const Renames&) = delete;

    int count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return m_count;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && m_name == event->name && (event->mask & (IN_MOVED_TO | IN_CREATE)))
                    ++m_count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string m_name;
    int m_fd = -1;
    int m_count = 0;
};

TEST_F(KeyringKeys, OwedRemovalsAnsweredTogetherAreRecordedInOneWrite)
{
    constexpr int owedKeys = 200;
    QStringList keys;
    for (int each = 0; each < owedKeys; ++each)
        keys << QStringLiteral("account:gone%1@a.example").arg(each);
    {
        auto settings = KvoTovani::settingsStore();
        settings->setValue(KvoTovani::AccountSecrets::owedRemovalsKey(), keys);
    }
    store->stopped = true;
    RecordingHooks hooks;
    auto registry = start();
    Renames renames(settingsPath());
    ASSERT_EQ(store->held.size(), static_cast<size_t>(owedKeys));
    store->resume();
    ASSERT_TRUE(connections_test::waitFor([] {
        return !KvoTovani::settingsStore()->contains(KvoTovani::AccountSecrets::owedRemovalsKey());
    }));
    connections_test::settle();
    EXPECT_EQ(renames.count(), 1);
}

}  // namespace
