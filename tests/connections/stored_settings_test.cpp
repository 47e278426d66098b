// What the supporter stored survives faults: a settings file cut short,
// emptied, overwritten with other bytes or replaced by a folder is copied
// aside before anything writes it and loses no entry it still holds, once
// per damage and readable by its owner only; a write to a full or
// unwritable disk is shown once and made again at the next change; and a
// clear password stays in the file until a keyring holds it, with the
// keyring named when it is absent, locked or failing, or until the
// supporter clears or replaces it.
#include "hooks.h"
#include "seam.h"

#include "model/tovani_account_secrets.h"
#include "model/tovani_connection.h"

#include "support/qt_message_capture.h"
#include "support/scratch_dir.h"
#include "support/tiny_disk.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using connections_test::MemoryStore;
using connections_test::RecordingHooks;
using connections_test::SeamConnection;
using SecretStatus = KvoTovani::SecretStore::Status;

// The path is asked of the settings object itself, so the tests damage the very file the registry
// reads.
QString settingsPath()
{
    return KvoTovani::settingsStore()->fileName();
}

QString settingsFolder()
{
    return QFileInfo(settingsPath()).absolutePath();
}

// The copies of a damaged file kept beside it.
QStringList keptCopies()
{
    // Without QDir::System a dangling link is left out of the list, so a test that puts one at a
    // copy's name has to remove it itself.
    return QDir(settingsFolder())
        .entryList({QFileInfo(settingsPath()).fileName() + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
}

void removeCopies()
{
    for (const QString& copy : keptCopies())
        QFile::remove(QDir(settingsFolder()).filePath(copy));
}

QStringList notices(const RecordingHooks& hooks)
{
    // Keeps the recorded calls that begin with "storageNotice ", so other hook calls do not
    // disturb the counts.
    return hooks.calls.filter(QRegularExpression(QStringLiteral("^storageNotice ")));
}

using Accounts = std::multiset<std::pair<std::string, std::string>>;

// (server, user) of every connection entry the file text holds, read as
// plain lines: what no save may lose. An entry counts when it holds a key
// beyond the values kept per position.
Accounts accountsIn(const std::string& text)
{
    // Collects the lines of one entry under its position, since an entry's keys are spread over
    // several lines.
    std::map<std::string, std::pair<std::string, std::string>> entries;
    // Matches a line such as "1\server=a.example" as position "1", key "server" and value
    // "a.example". "size=2" has no position and does not match.
    static const QRegularExpression line(QStringLiteral(R"(^(\d+)\\(\w+)=(.*)$)"));
    // A position that holds nothing but these is no connection, so it does not count as an entry.
    static const QStringList positional{"protocol", "cp_protocol", "trEngine"};
    bool inConnections = false;
    for (const QString& each : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        // Each section header decides anew, so numbered lines in another section are not taken for
        // connections.
        if (each.startsWith(QLatin1Char('[')))
            inConnections = each == QStringLiteral("[Connections]");
        const auto match = line.match(each);
        if (!inConnections || !match.hasMatch() || positional.contains(match.captured(2)))
            continue;
        // Looking the position up creates it, so an entry with neither server nor user still
        // counts, as a pair of empty strings. A file cut after "1\password=" therefore has one
        // entry to keep.
        auto& account = entries[match.captured(1).toStdString()];
        if (match.captured(2) == QStringLiteral("server"))
            account.first = match.captured(3).toStdString();
        else if (match.captured(2) == QStringLiteral("user"))
            account.second = match.captured(3).toStdString();
    }
    // A multiset, so that two entries with the same pair, for example two cut down to empty
    // strings, count as two.
    Accounts accounts;
    for (const auto& [entry, account] : entries)
        accounts.insert(account);
    return accounts;
}

// Works on the real settings file: the tests write, damage or block it directly, so both SetUp and
// TearDown have to bring the folder back to a known state.
class StoredSettings : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        // The tests write the file past QSettings, so its folder has to exist before they start.
        ASSERT_TRUE(QDir().mkpath(settingsFolder()));
        removeCopies();
        store = std::make_shared<MemoryStore::Shared>();
    }
    void TearDown() override
    {
        // Takes away the folder that a test may have put in the file's place.
        QDir(settingsPath()).removeRecursively();
        const QFileInfo folder(settingsFolder());
        // A test may also leave a plain file where the settings' folder belongs. The folder is put
        // back before the settings are cleared, since nothing can be written below a plain file.
        if (!folder.isDir()) {
            QFile::remove(folder.filePath());
            QDir().mkpath(folder.filePath());
        }
        connections_test::clearSettings();
        removeCopies();
    }

    // One offline connection whose password only the keyring holds.
    void annInTheKeyring(const QString& password)
    {
        // The name matches the user and server of the entry written below, which is how the
        // registry finds the password. The entry has no "connectionId", so it loads as id 0, the
        // id the tests ask for.
        store->entries[QStringLiteral("account:ann@a.example")] = password;
        test_support::write_whole(settingsPath().toStdString(),
                                  "[Connections]\n1\\password=\n1\\server=a.example\n1\\status=offline\n"
                                  "1\\user=ann\nsize=1\n");
    }

    // The file as the console writes it for two offline connections, one
    // with values kept by position.
    std::string twoConnectionFile()
    {
        {
            auto registry = connections_test::makeRegistry(store);
            // Ids 3 and 7 at positions 1 and 2, so an id lost and replaced by a position would
            // show.
            const SeamConnection a(*registry, 3, QStringLiteral("a.example"), QStringLiteral("ann"));
            const SeamConnection b(*registry, 7, QStringLiteral("b.example"), QStringLiteral("bob"));
            // Offline is saved into the file, so registries that later load this text, whole or
            // cut, do not go to the network.
            registry->m_status = KvoTovani::ConnectionState::Status::Offline;
            a.state->status = b.state->status = KvoTovani::ConnectionState::Status::Offline;
            registry->saveSettings();
            auto settings = KvoTovani::settingsStore();
            // Stored after the save, when id 7 already has its position. This adds the kind of
            // line that accountsIn leaves out of its count.
            registry->setConnectionSetting(*settings, 7, QStringLiteral("protocol"), QStringLiteral("p7"));
        }
        connections_test::settle();
        // Read after the registry and the settings object are gone and the pending work is done,
        // so the text holds the late value too.
        return test_support::read_whole(settingsPath().toStdString());
    }

    std::shared_ptr<MemoryStore::Shared> store;
};

TEST_F(StoredSettings, AFileCutAtAnyLineLosesNoEntryItStillHolds)
{
    const std::string whole = twoConnectionFile();
    ASSERT_EQ(accountsIn(whole).size(), 2u) << whole;
    // Starts with 0, the emptied file, and goes on with the end of each line. With a newline at
    // its end, the last cut is the whole file, which must not be taken for damaged.
    std::vector<size_t> cuts{0};
    for (size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', at + 1))
        cuts.push_back(at + 1);

    for (const size_t cut : cuts) {
        const std::string text = whole.substr(0, cut);
        SCOPED_TRACE("the file cut after " + std::to_string(cut) + " bytes:\n" + text);
        connections_test::clearSettings();
        removeCopies();
        test_support::write_whole(settingsPath().toStdString(), text);
        // An emptied file, or one that lost lines but still holds an entry, counts as damaged. A
        // cut that leaves text but no entry, such as a lone [General] section, cannot be told from
        // settings without connections, so neither a copy nor a notice is expected.
        const bool damaged = cut < whole.size() && (text.empty() || !accountsIn(text).empty());

        // New for each cut and set up before the registry, so the count below covers this one
        // start.
        RecordingHooks hooks;
        {
            auto registry = connections_test::makeRegistry(store);
            registry->saveSettings();
        }
        connections_test::settle();

        const std::string saved = test_support::read_whole(settingsPath().toStdString());
        // The text before the start is the measure, not the whole file. An entry cut between its
        // server and user lines has to survive with the server and an empty user.
        EXPECT_EQ(accountsIn(saved), accountsIn(text)) << saved;
        // A cut can take the "size" line along. The count saved has to come from the entries
        // found, or the next load would pass over them.
        EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("Connections/size")).toInt(),
                  static_cast<int>(accountsIn(text).size()));
        const QStringList copies = keptCopies();
        if (damaged) {
            ASSERT_EQ(copies.size(), 1);
            // Compared byte for byte with the text before the start. A copy made after the
            // registry's first write would already hold the new content.
            EXPECT_EQ(test_support::read_whole(QDir(settingsFolder()).filePath(copies[0]).toStdString()), text);
            EXPECT_TRUE(copies[0].contains(QDate::currentDate().toString(Qt::ISODate))) << copies[0].toStdString();
            ASSERT_EQ(notices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
            EXPECT_TRUE(notices(hooks)[0].contains(copies[0])) << notices(hooks)[0].toStdString();
        } else {
            EXPECT_TRUE(copies.isEmpty());
            EXPECT_TRUE(notices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
        }
    }
}

TEST_F(StoredSettings, TheWholeFileIsKeptAsItIs)
{
    const std::string whole = twoConnectionFile();
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry(store);
    // Loading alone is tested, with no save, so a copy or a notice here could come only from
    // taking an intact file for a damaged one.
    EXPECT_EQ(registry->connections(), QList<int>({3, 7}));
    auto settings = KvoTovani::settingsStore();
    EXPECT_EQ(registry->getConnectionSetting(*settings, 7, QStringLiteral("protocol")).toString(),
              QStringLiteral("p7"));
    EXPECT_TRUE(keptCopies().isEmpty());
    EXPECT_TRUE(notices(hooks).isEmpty());
}

// A file with no connection to recover, and the words its notice has to give as the reason.
struct Unreadable {
    const char* name;
    // A std::string with its length given, since the image bytes contain zeros at which a C string
    // would end.
    std::string bytes;
    const char* reason;
};

class UnreadableSettings : public StoredSettings, public testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableSettings, AreCopiedBeforeTheFirstStartWritesAnything)
{
    test_support::write_whole(settingsPath().toStdString(), GetParam().bytes);
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry(store);
        EXPECT_TRUE(registry->connections().isEmpty());
        // The save replaces the unreadable bytes, so from here on the copy is the one place that
        // still has them.
        registry->saveSettings();
    }
    connections_test::settle();

    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(test_support::read_whole(QDir(settingsFolder()).filePath(copies[0]).toStdString()), GetParam().bytes);
    ASSERT_EQ(notices(hooks).size(), 1);
    EXPECT_TRUE(notices(hooks)[0].contains(copies[0]));
    EXPECT_TRUE(notices(hooks)[0].contains(QLatin1String(GetParam().reason))) << notices(hooks)[0].toStdString();
    EXPECT_EQ(KvoTovani::settingsStore()->value(QStringLiteral("Connections/size")).toInt(), 0);

    // Whole again: the next start finds nothing to copy.
    RecordingHooks again;
    // Built and destroyed at once: a second start on the file just saved. The count stays at the
    // one copy of the first start.
    connections_test::makeRegistry(store);
    EXPECT_EQ(keptCopies().size(), 1);
    EXPECT_TRUE(notices(again).isEmpty());
}

// The first three cases fail as text. The last one is well formed, and its damage shows only in
// comparing "size=2" with the number of entries found.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSettings,
    testing::Values(Unreadable{"Empty", "", "empty"},
                    // The start of a PNG image: what another program might leave.
                    Unreadable{"OtherBytes", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20),
                               "not readable as settings"},
                    Unreadable{"AGarbageLine", "[General]\nstatus=offline\nnot a setting\n",
                               "not readable as settings"},
                    Unreadable{"ACountWithoutItsEntries", "[Connections]\nsize=2\n", "counts 2 but holds 0"}),
    [](const testing::TestParamInfo<Unreadable>& row) { return std::string(row.param.name); });

// A folder cannot be written as a file, so saving has to fail openly: one notice for the supporter
// and a line in the log. No copy is expected, unlike for a damaged file.
TEST_F(StoredSettings, AFolderInThePlaceOfTheFileIsSaidAndNothingPretendsToSave)
{
    ASSERT_TRUE(QDir().mkpath(settingsPath()));
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry(store);
        const SeamConnection a(*registry, 0);
        registry->saveSettings();
        // Saved twice, so that the single notice below shows the repeated failure is not announced
        // again.
        registry->saveSettings();
    }
    connections_test::settle();

    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
    EXPECT_TRUE(keptCopies().isEmpty());
    ASSERT_EQ(notices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(notices(hooks)[0].contains(QStringLiteral("folder"))) << notices(hooks)[0].toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings not saved to")));
}

// How a disk refuses the settings: an unwritable place (a file where the
// settings' folder should be, which stops root too) or no space left.
enum class Refusal { Unwritable, Full };

class RefusedWrite : public StoredSettings, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedWrite, IsShownOnceAndMadeAgainAtTheNextChange)
{
    const QString folder = settingsFolder();
    // Declared before the registry and so destroyed after it, which keeps the disk in place for as
    // long as the registry may write.
    std::unique_ptr<test_support::tiny_disk> disk;
    if (GetParam() == Refusal::Full) {
        disk = std::make_unique<test_support::tiny_disk>(folder.toStdString(), 64);
        if (!disk->available())
            GTEST_SKIP() << "no right to mount a small disk here";
    } else {
        // A plain file takes the folder's name, so opening a path below it fails with "not a
        // directory". Taking away the write permission would not stop a test run as root.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        test_support::write_whole(folder.toStdString(), "not a folder");
    }
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry(store);
    const SeamConnection a(*registry, 0, QStringLiteral("a.example"), QStringLiteral("ann"));
    registry->saveSettings();
    // A change between the two refused saves. It has to be kept in memory and reach the file
    // later, although the save that first carried it failed.
    a.connection->description = QStringLiteral("Desk");
    registry->saveSettings();
    connections_test::settle();
    ASSERT_EQ(notices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(notices(hooks)[0].contains(settingsPath())) << notices(hooks)[0].toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings not saved to")));

    // The cause of the refusal is removed, but nothing is written by that alone. The next save has
    // to make the attempt again.
    if (disk) {
        disk->make_room();
    } else {
        ASSERT_TRUE(QFile::remove(folder));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The change that sets off the new attempt concerns another value, so "description=Desk" found
    // in the file below shows that the whole state was written and not just the latest change.
    registry->m_status = KvoTovani::ConnectionState::Status::Busy;
    registry->saveSettings();
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings saved again to")));
    const std::string saved = test_support::read_whole(settingsPath().toStdString());
    EXPECT_EQ(accountsIn(saved), Accounts({{"a.example", "ann"}})) << saved;
    EXPECT_NE(saved.find("description=Desk"), std::string::npos) << saved;
    // The recovery goes to the log only, so the count stays at the one notice of the refusal.
    EXPECT_EQ(notices(hooks).size(), 1);
    // The registry ends and its remaining work is done before the file is removed, so that nothing
    // writes the file again afterwards.
    registry.reset();
    connections_test::settle();
    if (disk)
        QFile::remove(settingsPath());
}

INSTANTIATE_TEST_SUITE_P(Disks, RefusedWrite, testing::Values(Refusal::Unwritable, Refusal::Full),
                         [](const testing::TestParamInfo<Refusal>& row) {
                             return std::string(row.param == Refusal::Full ? "Full" : "Unwritable");
                         });

// One way for the keyring to refuse, and the words that both the log and the notice must carry. In
// the row without a keyring the failure stays Ok, because available alone makes the difference.
struct KeyringFault {
    const char* name;
    bool available;
    SecretStatus failure;
    const char* words;
};

class KeyringFaults : public StoredSettings, public testing::WithParamInterface<KeyringFault> {};

// Two connections as an older console left them, their passwords in clear.
void writeClearPasswords()
{
    // The first entry has no "connectionId" and loads as id 0, the second has id 1. Positions
    // count from one, so id 1 is "Connections/2" in the checks. It is also the one with a desk
    // password, which gives three secrets in two entries.
    test_support::write_whole(settingsPath().toStdString(),
                              "[General]\nstatus=offline\n\n[Connections]\n"
                              "1\\password=pw-a\n1\\server=a.example\n1\\status=offline\n1\\user=ann\n"
                              "2\\KvoRivetDeskPassword=desk-b\n2\\connectionId=1\n2\\password=pw-b\n"
                              "2\\server=b.example\n2\\status=offline\n2\\user=bob\nsize=2\n");
}

QString storedValue(const QString& key)
{
    return KvoTovani::settingsStore()->value(key).toString();
}

TEST_P(KeyringFaults, KeepTheClearPasswordUntilTheKeyringTakesIt)
{
    // The fault is set before the registry is built, because the start itself already offers the
    // clear passwords to the keyring.
    store->available = GetParam().available;
    store->failure = GetParam().failure;
    writeClearPasswords();
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry(store);
    connections_test::settle();
    // A second refused attempt. The save rewrites the entries, and this is where a clear password
    // would be lost if it were blanked without the keyring having taken it.
    registry->saveSettings();
    connections_test::settle();

    EXPECT_EQ(registry->connection(0)->password, QStringLiteral("pw-a"));
    EXPECT_EQ(storedValue(QStringLiteral("Connections/1/password")), QStringLiteral("pw-a"));
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/password")), QStringLiteral("pw-b"));
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/KvoRivetDeskPassword")), QStringLiteral("desk-b"));
    // Three secrets were refused, at the start and again at the save, and that still makes a
    // single notice.
    ASSERT_EQ(notices(hooks).size(), 1) << "once per start, not per connection: "
                                        << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(notices(hooks)[0].contains(QLatin1String(GetParam().words))) << notices(hooks)[0].toStdString();
    EXPECT_TRUE(debug.contains(QLatin1String(GetParam().words)));
    EXPECT_FALSE(debug.contains(QStringLiteral("pw-a")));

    // The keyring takes them at the next change.
    store->available = true;
    store->failure = SecretStatus::Ok;
    // No password was edited since the refusals, so this save has to remember by itself that the
    // secrets are still owed to the keyring.
    registry->saveSettings();
    connections_test::settle();
    EXPECT_EQ(store->entries.value(QStringLiteral("account:ann@a.example")), QStringLiteral("pw-a"));
    EXPECT_EQ(store->entries.value(QStringLiteral("remote-desktop:bob@b.example")), QStringLiteral("desk-b"));
    EXPECT_EQ(storedValue(QStringLiteral("Connections/1/password")), QString());
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/password")), QString());
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/KvoRivetDeskPassword")), QString());
    EXPECT_TRUE(KvoTovani::settingsStore()->contains(QStringLiteral("Connections/1/password")));
    // The successful write adds no notice of its own.
    EXPECT_EQ(notices(hooks).size(), 1);
}

TEST_P(KeyringFaults, AtLoginAreLoggedAndShownNamingTheKeyring)
{
    store->available = GetParam().available;
    store->failure = GetParam().failure;
    // Here the file holds no password, so unlike with a clear one there is nothing to fall back on
    // when the read fails.
    annInTheKeyring(QStringLiteral("kept"));
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry(store);
    // A failed read has to end the pending state as well. If it did not, the connection would wait
    // for a password that is not coming.
    ASSERT_TRUE(connections_test::waitFor([&] { return !registry->connection(0)->passwordPending(); }));

    EXPECT_TRUE(registry->connection(0)->password.isEmpty());
    EXPECT_TRUE(debug.contains(QLatin1String(GetParam().words))) << debug.lines().join('\n').toStdString();
    ASSERT_EQ(notices(hooks).size(), 1);
    EXPECT_TRUE(notices(hooks)[0].contains(QLatin1String(GetParam().words)));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyringFaults,
                         testing::Values(KeyringFault{"Absent", false, SecretStatus::Ok, "No keyring is available"},
                                         KeyringFault{"Locked", true, SecretStatus::Locked, "The keyring is locked"},
                                         KeyringFault{"Failing", true, SecretStatus::Failed,
                                                      "The keyring did not answer"}),
                         [](const testing::TestParamInfo<KeyringFault>& row) { return std::string(row.param.name); });

// The supporter clears or replaces a password that the file still holds in
// clear, while the keyring is absent or has not answered yet.
struct PasswordChange {
    const char* name;
    bool keyringAbsent;  // else there, its answers still queued
    const char* typed;  // "": cleared
};

class PasswordChanges : public StoredSettings, public testing::WithParamInterface<PasswordChange> {};

TEST_P(PasswordChanges, LeaveTheFileAtTheNextSaveAndNeverComeBack)
{
    const PasswordChange& change = GetParam();
    const QString typed = QLatin1String(change.typed);
    // Stands for a missing entry in the lookups below, so that an entry holding an empty password
    // is not mistaken for a deleted one.
    const QString none = QStringLiteral("(none)");
    store->available = !change.keyringAbsent;
    writeClearPasswords();
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry(store);
    // Without a keyring the start's refusals are worked through first. With one, the change is
    // made straight away, while the start's writes of the old passwords are still queued, so a
    // late answer could bring them back.
    if (change.keyringAbsent)
        connections_test::settle();
    // One account password and one desk password change, on different connections. The account
    // password of connection 1 is left alone for comparison.
    registry->connection(0)->password = typed;
    registry->connection(1)->rivetSettings->deskPassword = typed;
    registry->saveSettings();
    connections_test::settle();
    // Empty even when a new password was typed and no keyring is there: the old clear text leaves
    // the file and the new one does not take its place in it.
    EXPECT_EQ(storedValue(QStringLiteral("Connections/1/password")), QString());
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/KvoRivetDeskPassword")), QString());
    // The one left alone stays until the keyring takes it.
    EXPECT_EQ(storedValue(QStringLiteral("Connections/2/password")),
              change.keyringAbsent ? QStringLiteral("pw-b") : QString());

    // The keyring is there from now on. A typed password, held only in memory until now, has to
    // reach it with this save, while a cleared one must not leave an entry behind.
    store->available = true;
    registry->saveSettings();
    connections_test::settle();
    // The registry ends before the file is read, so the text also includes what it writes last.
    registry.reset();
    connections_test::settle();
    const std::string text = test_support::read_whole(settingsPath().toStdString());
    EXPECT_EQ(text.find("pw-a"), std::string::npos) << text;
    EXPECT_EQ(text.find("desk-b"), std::string::npos) << text;
    // A replaced password is stored under the usual name. For a cleared one the entry has to be
    // gone, even if the write of "pw-a" was already under way when it was cleared.
    EXPECT_EQ(store->entries.value(QStringLiteral("account:ann@a.example"), none), typed.isEmpty() ? none : typed);
    EXPECT_EQ(store->entries.value(QStringLiteral("remote-desktop:bob@b.example"), none),
              typed.isEmpty() ? none : typed);

    // The next start has the supporter's password, or none to ask for.
    auto again = connections_test::makeRegistry(store);
    ASSERT_TRUE(connections_test::waitFor([&] { return !again->connection(0)->passwordPending(); }));
    connections_test::settle();
    EXPECT_EQ(again->connection(0)->password, typed);
    EXPECT_EQ(again->connection(1)->rivetSettings->deskPassword, typed);
}

INSTANTIATE_TEST_SUITE_P(Cases, PasswordChanges,
                         testing::Values(PasswordChange{"ClearedWithoutKeyring", true, ""},
                                         PasswordChange{"ReplacedWithoutKeyring", true, "new-pw"},
                                         PasswordChange{"ClearedWhileTheKeyringWrites", false, ""},
                                         PasswordChange{"ReplacedWhileTheKeyringWrites", false, "new-pw"}),
                         [](const testing::TestParamInfo<PasswordChange>& row) { return std::string(row.param.name); });

// How a damaged file meets its copy: its mode, what lies at the copy's name,
// whether the file can be replaced, and how often the console starts.
struct DamagedCopy {
    const char* name;
    mode_t mode;
    bool danglingLinkAtTheName;
    bool unreplaceable;  // a read-only file in a writable folder
    int starts;
};

class DamagedCopies : public StoredSettings, public testing::WithParamInterface<DamagedCopy> {};

TEST_P(DamagedCopies, AreOnePrivateCopyPerDamageAndSaid)
{
    const DamagedCopy& row = GetParam();
    const std::string path = settingsPath().toStdString();
    // Damaged in its bytes, which each start reads afresh (what Qt read of
    // the file stays cached in the process).
    const std::string damaged = "[General]\nstatus=offline\n\n[Connections]\n1\\password=pw-a\n1\\server=a.example\n"
                                "1\\user=ann\nsize=1\nnot a setting\n";
    test_support::write_whole(path, damaged);
    // Set after writing, so the mode is exact and does not depend on the umask. The copy is
    // expected to be 0600 whatever stands here.
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    // The name a copy made today would take first. The row with the link occupies it, so the copy
    // has to go to another name that keepCopies still matches by its ".damaged-" part.
    const QString first = settingsPath() + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    if (row.danglingLinkAtTheName) {
        // The target does not exist, so a check that follows links reports the name as free, and a
        // plain open for writing would try to create the file at the target.
        ASSERT_EQ(::symlink("/nonexistent/target", first.toStdString().c_str()), 0);
    }
    bool bound = false;
    if (row.unreplaceable) {
        // The file is mounted on itself, so it cannot be renamed over, while its folder stays
        // writable for the copy. Removing write permission would not hold back root. Without the
        // right to mount, the case is skipped.
        if (!test_support::enter_private_mounts() ||
            ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no right to mount here";
        bound = true;
        // A second call is needed, since Linux ignores the read-only flag when the bind mount is
        // first made.
        ASSERT_EQ(::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    }

    QStringList said;
    // When the file cannot be replaced, the damage is met again at each start. Three starts then
    // have to give three notices but share one copy.
    for (int start = 0; start < row.starts; ++start) {
        RecordingHooks hooks;
        {
            auto registry = connections_test::makeRegistry(store);
            // The stray line does not cost the entry beside it: ann's connection still loads.
            EXPECT_EQ(registry->connections().size(), 1);
        }
        connections_test::settle();
        // Counts the notices of the damage itself, so one about a refused write does not add to
        // the number.
        said << notices(hooks).filter(QStringLiteral("Settings damaged"));
    }
    // Unmounted before TearDown, which could not remove or rewrite the file while it is mounted
    // read-only.
    if (bound)
        ::umount2(path.c_str(), MNT_DETACH);
    if (row.danglingLinkAtTheName) {
        // Still a link, so the copy neither replaced it nor wrote through it. It is removed by
        // hand because the listing of copies passes over it.
        EXPECT_TRUE(QFileInfo(first).isSymLink());
        QFile::remove(first);
    }

    const QStringList copies = keptCopies();
    ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
    const std::string copy = QDir(settingsFolder()).filePath(copies[0]).toStdString();
    EXPECT_EQ(test_support::read_whole(copy), damaged);
    // lstat does not follow links, so a link in the copy's place would fail the check for a
    // regular file.
    struct stat info {};
    ASSERT_EQ(::lstat(copy.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Compares the full set of mode bits: the file may be 0644, but its copy holds the same
    // password and is for its owner only.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(said.size(), row.starts) << "one notice a start: " << said.join('\n').toStdString();
    for (const QString& notice : said) {
        EXPECT_TRUE(notice.contains(QString::fromStdString(copy))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QStringLiteral("may hold a password"))) << notice.toStdString();
    }
    // Hidden files are listed too, so a half-made copy left under a temporary name would show up
    // here.
    EXPECT_EQ(QDir(settingsFolder()).entryList({QStringLiteral("*.copy-*")}, QDir::Files | QDir::Hidden),
              QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedCopies,
                         testing::Values(DamagedCopy{"OfAReadableOriginal", 0644, false, false, 1},
                                         DamagedCopy{"PastADanglingLinkAtItsName", 0600, true, false, 1},
                                         DamagedCopy{"OfAnUnreplaceableFileOverThreeStarts", 0644, false, true, 3}),
                         [](const testing::TestParamInfo<DamagedCopy>& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// The keyring stops before the start reads a password and stays silent past
// the read's limit while the supporter changes the password (or not); at
// the next start it answers again. A password cleared or removed is removed
// from it then; one replaced is read, since the new one may have landed.
struct StoppedKeyring {
    const char* name;
    // What the supporter does after the read has reached its limit, while the keyring is still
    // silent.
    std::function<void(KvoTovani::Connections& registry)> change;
    const char* kept;  // what the keyring holds at the end; none: nothing
    const char* password;  // the next start's password
};

class KeyringStopped : public StoredSettings, public testing::WithParamInterface<StoppedKeyring> {};

TEST_P(KeyringStopped, PastTheReadLimitAClearedPasswordIsStillRemovedOnceItAnswers)
{
    const StoppedKeyring& row = GetParam();
    const QString key = QStringLiteral("account:ann@a.example");
    annInTheKeyring(QStringLiteral("old"));
    // Calls are held from here on instead of being answered, and the entry "old" stays in the
    // keyring.
    store->stopped = true;
    {
        RecordingHooks hooks;
        auto registry = connections_test::makeRegistry(store);
        KvoTovani::Connection* c = registry->connection(0);
        // Ends by the read's limit, not by an answer, which is why the password is empty
        // afterwards. An empty password at this point does not mean that the supporter cleared it.
        ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
        EXPECT_TRUE(c->password.isEmpty());
        row.change(*registry);
        registry->saveSettings();
        connections_test::settle();
    }
    connections_test::settle();
    // Gone, with the calls it held; another answers at the next start.
    store->held.clear();
    store->stopped = false;
    // The old entry is still there although the change was saved, since the stopped keyring
    // carried nothing out. What is left to do has to come from the settings at the next start.
    EXPECT_EQ(store->entries.value(key), QStringLiteral("old"));

    RecordingHooks hooks;
    auto again = connections_test::makeRegistry(store);
    // There is no such connection in the row that removed it. Its entry still has to be deleted,
    // which the checks after this block cover.
    if (again->connection(0)) {
        ASSERT_TRUE(connections_test::waitFor([&] { return !again->connection(0)->passwordPending(); }));
        EXPECT_EQ(again->connection(0)->password, QLatin1String(row.password));
    }
    // Removals still owed are recorded in the settings under this key. The key disappears once
    // they are done, and the answers take time, so the test waits for that instead of checking at
    // once.
    ASSERT_TRUE(connections_test::waitFor([&] {
        return !KvoTovani::settingsStore()->contains(KvoTovani::AccountSecrets::owedRemovalsKey());
    })) << test_support::read_whole(settingsPath().toStdString());
    const QString none = QStringLiteral("(none)");
    // A null kept means that the entry must be gone. It is tested first, so that the null pointer
    // is not turned into a string to compare.
    EXPECT_EQ(store->entries.value(key, none), row.kept ? QLatin1String(row.kept) : none);
    const std::string text = test_support::read_whole(settingsPath().toStdString());
    // Searches the whole file, so the record of owed removals may not carry the old password
    // either.
    EXPECT_EQ(text.find("old"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Changes, KeyringStopped,
                         testing::Values(StoppedKeyring{"NothingChanged", [](KvoTovani::Connections&) {}, "old", "old"},
                                         StoppedKeyring{"TypedAtLoginThenCleared",
                                                        [](KvoTovani::Connections& registry) {
                                                            // The typed password is saved while the keyring is
                                                            // silent and then cleared, so the clearing follows a
                                                            // write that is still held. The entry "old" from
                                                            // before has to go as well.
                                                            registry.connection(0)->password = QStringLiteral("typed");
                                                            registry.saveUsernameAndPassword(0);
                                                            registry.connection(0)->password.clear();
                                                        },
                                                        nullptr, ""},
                                         // The new one's write was out when the run ended and may
                                         // land later: the next start reads what the keyring holds
                                         // (here the old one, which the server then refuses).
                                         StoppedKeyring{"Replaced",
                                                        [](KvoTovani::Connections& registry) {
                                                            registry.connection(0)->password = QStringLiteral("new");
                                                        },
                                                        "old", "old"},
                                         StoppedKeyring{
                                             "ConnectionRemoved",
                                             [](KvoTovani::Connections& registry) { registry.removeConnection(0); },
                                             nullptr, ""}),
                         [](const testing::TestParamInfo<StoppedKeyring>& row) { return std::string(row.param.name); });

TEST_F(StoredSettings, AKeyringAnsweringAfterTheConsoleWasBusyIsNotBlamed)
{
    annInTheKeyring(QStringLiteral("kept"));
    store->stopped = true;
    RecordingHooks hooks;
    // The clock the registry reads, captured by reference. It is declared before the registry, so
    // it is still there when the registry is destroyed.
    qint64 nowMs = 0;
    auto registry = std::make_unique<KvoTovani::Connections>(std::make_unique<MemoryStore>(store),
                                                             [&nowMs] { return nowMs; });
    KvoTovani::Connection* c = registry->connection(0);
    // The console itself holds its thread past the read's limit...
    nowMs += KvoTovani::AccountSecrets::readLimitMs + 500;
    // The condition is never true, so this runs the full 300 ms and lets due timers fire. The
    // registry's clock has already jumped past the limit, but the keyring had no such time to
    // answer, so the read must not be given up here.
    connections_test::waitFor([] { return false; }, std::chrono::milliseconds(300));
    // ...and the keyring answers right after.
    store->resume();
    // The held read is answered now and still has to count, with the password taken over and no
    // notice shown.
    ASSERT_TRUE(connections_test::waitFor([&] { return !c->passwordPending(); }));
    EXPECT_EQ(c->password, QStringLiteral("kept"));
    EXPECT_TRUE(notices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
}

}  // namespace
