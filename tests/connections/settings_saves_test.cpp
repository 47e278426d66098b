// The settings path while the console runs, and its saves: a FIFO or a link
// to a device put there after the start is neither waited on nor written
// through, and said once; a save cut short by a file-size limit or a full
// disk is said and leaves the file before it; a save that would grow past
// what a start reads is not made, so the next start keeps the connections;
// and a file the console may not read is said as not read, left as it is,
// with no copy. Qt's lock beside the file: a FIFO there is never opened, a
// lock a run that ended left (another user's too) is removed, and one that
// another program holds past the wait leaves the save unmade and said; none
// holds the console.
#include "hooks.h"
#include "seam.h"
#include "settings_files.h"

#include "core/qtutils_settings_gate.h"
#include "model/tovani_settings_file.h"

#include "support/ended_process.h"
#include "support/qt_message_capture.h"
#include "support/scratch_dir.h"
#include "support/tiny_disk.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

using connections_test::RecordingHooks;

using connections_test::lstatOf;
using connections_test::oneConnectionFile;
using connections_test::settingsFolder;
using connections_test::settingsPath;
using connections_test::storageNotices;

// Each case leaves nothing at the settings path and a start that reads and
// writes it again.
class SettingsSaves : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    }
    void TearDown() override
    {
        ::unlink(QFile::encodeName(settingsPath()).constData());
        for (const QString& name : QDir(settingsFolder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
            QFile::remove(QDir(settingsFolder()).filePath(name));
        KvoTovani::takeSettingsFileStart();
        connections_test::clearSettings();
    }

    // What the folder holds beside the settings file: no passing name of a
    // save may stay.
    static QStringList strayEntries()
    {
        QStringList entries =
            QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        entries.removeAll(QFileInfo(settingsPath()).fileName());
        entries.removeAll(QStringLiteral(".filler"));
        return entries;
    }
};

enum class Node { Fifo, LinkToDevice, LinkToFifo };

struct Swapped {
    const char* name;
    Node node;
    const char* words;
};

class SwappedWhileRunning : public SettingsSaves, public testing::WithParamInterface<Swapped> {
protected:
    test_support::scratch_dir nodes{"settings-swapped"};
};

TEST_P(SwappedWhileRunning, IsNeitherWaitedOnNorWrittenThroughAndSaidOnce)
{
    const Swapped& row = GetParam();
    test_support::write_whole(settingsPath().toStdString(), oneConnectionFile);
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry();
    ASSERT_EQ(registry->connections(), QList<int>({4}));

    const QByteArray path = QFile::encodeName(settingsPath());
    const std::string node = nodes / "node";
    const bool device = row.node == Node::LinkToDevice;
    if (device) {
        // A copy of /dev/zero's numbers, made in the test's own folder.
        if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            GTEST_SKIP() << "making a device node needs root (" << std::strerror(errno) << ")";
    } else {
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    }
    const bool link = row.node != Node::Fifo;
    if (link) {
        ASSERT_EQ(::unlink(path.constData()), 0);
        ASSERT_EQ(::symlink(node.c_str(), path.constData()), 0);
    } else {
        ASSERT_EQ(::rename(node.c_str(), path.constData()), 0);
    }
    const QString nodePath = link ? QString::fromStdString(node) : settingsPath();
    const struct stat before = lstatOf(nodePath);

    connections_test::FifoReaderWatch watch(nodePath, !device);

    test_support::QtMessageCapture debug;
    // The next opening of each kind: a reader, the registry's save, and a
    // change from the window side.
    EXPECT_FALSE(KvoTovani::settingsStore()->contains(QStringLiteral("lang")));
    registry->connection(4)->description = QStringLiteral("Desk");
    registry->saveSettings();
    if (auto change = QtUtils::settingsForChange())
        change->setValue(QStringLiteral("lang"), QStringLiteral("de"));
    EXPECT_FALSE(QtUtils::settingsForReading()->contains(QStringLiteral("lang")));
    registry.reset();
    connections_test::settle();
    const bool opened = watch.stop();

    EXPECT_FALSE(opened) << "something opened the FIFO to read it";
    EXPECT_TRUE(QtUtils::settingsFileHeld());
    const struct stat after = lstatOf(nodePath);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (link) {
        EXPECT_TRUE(S_ISLNK(lstatOf(settingsPath()).st_mode));
    }
    EXPECT_TRUE(strayEntries().isEmpty()) << strayEntries().join(' ').toStdString();
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(settingsPath())) << storageNotices(hooks)[0].toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QLatin1String(row.words))) << storageNotices(hooks)[0].toStdString();
    EXPECT_FALSE(debug.contains(QStringLiteral("Settings saved")));
}

INSTANTIATE_TEST_SUITE_P(Nodes, SwappedWhileRunning,
                         testing::Values(Swapped{"Fifo", Node::Fifo, "a named pipe"},
                                         Swapped{"LinkToADevice", Node::LinkToDevice, "a device"},
                                         Swapped{"LinkToAFifo", Node::LinkToFifo, "a named pipe"}),
                         [](const testing::TestParamInfo<Swapped>& row) { return std::string(row.param.name); });

TEST_F(SettingsSaves, AFifoAtTheOrganisationsFileIsNotWaitedOn)
{
    // Qt reads "QUOR.conf" beside the console's folder with the console's file.
    const QString organisation = QFileInfo(settingsFolder()).absolutePath() + QStringLiteral("/QUOR.conf");
    const QByteArray path = QFile::encodeName(organisation);
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    connections_test::FifoReaderWatch watch(organisation);
    RecordingHooks hooks;
    EXPECT_FALSE(KvoTovani::settingsStore()->contains(QStringLiteral("lang")));
    const bool opened = watch.stop();
    ::unlink(path.constData());

    EXPECT_FALSE(opened) << "something opened the FIFO to read it";
    EXPECT_TRUE(QtUtils::settingsFileHeld());
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(organisation)) << storageNotices(hooks)[0].toStdString();
}

// 300 keys of a group, some 27 kB.
std::string largeFile()
{
    std::string text = oneConnectionFile + "\n[Big]\n";
    for (int key = 0; key < 300; ++key)
        text += "k" + std::to_string(1000 + key) + "=" + std::string(80, 'v') + "\n";
    return text;
}

// Sets one value through the console's store: the save that must be whole.
void change(const QString& value)
{
    KvoTovani::settingsStore()->setValue(QStringLiteral("Big/k1000"), value);
}

// A save that works, so that the next failure is shown whatever an earlier
// test left failing.
void saveOnce()
{
    KvoTovani::settingsStore()->setValue(QStringLiteral("saved"), true);
    ::unlink(QFile::encodeName(settingsPath()).constData());
}

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};

TEST_F(SettingsSaves, ASaveCutByAFileSizeLimitIsSaidAndLeavesTheFileBefore)
{
    saveOnce();
    const std::string large = largeFile();
    test_support::write_whole(settingsPath().toStdString(), large);
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        const FileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.set());
        change(QStringLiteral("changed"));
    }
    EXPECT_EQ(test_support::read_whole(settingsPath().toStdString()), large);
    EXPECT_TRUE(strayEntries().isEmpty()) << strayEntries().join(' ').toStdString();
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QStringLiteral("Settings not saved")))
        << storageNotices(hooks)[0].toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QStringLiteral("could not be written whole")))
        << storageNotices(hooks)[0].toStdString();

    // Without the limit the next change is saved, and said to be.
    change(QStringLiteral("changed"));
    EXPECT_NE(test_support::read_whole(settingsPath().toStdString()).find("k1000=changed"), std::string::npos);
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings saved again")));
}

TEST_F(SettingsSaves, ASaveCutByAFullDiskIsSaidAndLeavesTheFileBefore)
{
    saveOnce();
    test_support::tiny_disk disk(settingsFolder().toStdString(), 256);
    if (!disk.available())
        GTEST_SKIP() << "no right to mount here";
    disk.make_room();
    const std::string large = largeFile();
    test_support::write_whole(settingsPath().toStdString(), large);
    disk.leave_room(20);
    RecordingHooks hooks;
    change(QStringLiteral("changed"));
    EXPECT_EQ(test_support::read_whole(settingsPath().toStdString()), large);
    EXPECT_TRUE(strayEntries().isEmpty()) << strayEntries().join(' ').toStdString();
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QStringLiteral("could not be written whole")))
        << storageNotices(hooks)[0].toStdString();

    disk.make_room();
    change(QStringLiteral("changed"));
    EXPECT_NE(test_support::read_whole(settingsPath().toStdString()).find("k1000=changed"), std::string::npos);
}

TEST_F(SettingsSaves, AFileAtTheReadLimitIsNeverGrownPastIt)
{
    // Exactly as large as a start reads whole.
    std::string full = oneConnectionFile + "[Padding]\nvalue=";
    full.append(static_cast<size_t>(KvoTovani::settingsReadLimit) - full.size() - 1, 'x');
    full += "\n";
    ASSERT_EQ(static_cast<qint64>(full.size()), KvoTovani::settingsReadLimit);
    saveOnce();
    test_support::write_whole(settingsPath().toStdString(), full);
    {
        RecordingHooks hooks;
        auto registry = connections_test::makeRegistry();
        ASSERT_EQ(registry->connections(), QList<int>({4}));
        registry->connection(4)->description = QStringLiteral("A description that grows the file");
        registry->saveSettings();
        ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
        EXPECT_TRUE(storageNotices(hooks)[0].contains(QStringLiteral("larger than 4 MiB")))
            << storageNotices(hooks)[0].toStdString();
    }
    connections_test::settle();
    EXPECT_EQ(test_support::read_whole(settingsPath().toStdString()), full);

    RecordingHooks hooks;
    auto again = connections_test::makeRegistry();
    EXPECT_EQ(again->connections(), QList<int>({4}));
    EXPECT_TRUE(storageNotices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
}

// Takes the rights that let root read any file from the calling thread until
// it ends; false when it could not.
class NoOverride {
public:
    NoOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_before) != 0)
            return;
        __user_cap_data_struct without[2] = {m_before[0], m_before[1]};
        without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, without) == 0;
    }
    ~NoOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_before);
    }
    NoOverride(const NoOverride&) = delete;
    NoOverride& operator=(const NoOverride&) = delete;
    bool dropped() const { return m_dropped; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_before[2]{};
    bool m_dropped = false;
};

TEST_F(SettingsSaves, AFileThatCannotBeOpenedIsSaidAsNotReadAndLeftAsItIs)
{
    const std::string path = settingsPath().toStdString();
    test_support::write_whole(path, oneConnectionFile);
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    RecordingHooks hooks;
    {
        const NoOverride rights;
        if (::geteuid() == 0 && !rights.dropped())
            GTEST_SKIP() << "root reads any file here";
        auto registry = connections_test::makeRegistry();
        EXPECT_TRUE(registry->connections().isEmpty());
        registry->saveSettings();
    }
    connections_test::settle();
    ::chmod(path.c_str(), 0600);

    EXPECT_EQ(test_support::read_whole(path), oneConnectionFile);
    EXPECT_TRUE(strayEntries().isEmpty()) << strayEntries().join(' ').toStdString();
    EXPECT_TRUE(QtUtils::settingsFileHeld());
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    const QString notice = storageNotices(hooks)[0];
    EXPECT_TRUE(notice.contains(QStringLiteral("Settings not read"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("damaged"))) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("are kept"))) << notice.toStdString();
}

// Qt saves under a lock beside the file and waits for it without limit,
// opening whatever stands there: each of these held the console for good.
enum class InTheWay { Fifo, LeftByAnotherUser, Held };

struct LockCase {
    const char* name;
    InTheWay what;
    bool saved;  // the obstacle is removed and the save made
    const char* words;  // of the notice of a save not made
};

class LockInTheWay : public SettingsSaves, public testing::WithParamInterface<LockCase> {
protected:
    void TearDown() override
    {
        if (holder >= 0)
            ::close(holder);
        ::unlink(QFile::encodeName(lockPath()).constData());
        SettingsSaves::TearDown();
    }

    static QString lockPath() { return settingsPath() + QStringLiteral(".lock"); }

    // A change the registry saves.
    static void saveDescription(const QString& description)
    {
        auto registry = connections_test::makeRegistry();
        ASSERT_EQ(registry->connections(), QList<int>({4}));
        registry->connection(4)->description = description;
        registry->saveSettings();
    }

    int holder = -1;
};

// A lock file as QLockFile writes it.
void writeLock(const QString& path, pid_t pid)
{
    test_support::write_whole(path.toStdString(),
                              std::to_string(pid) + "\nkvotovani\n" + QSysInfo::machineHostName().toStdString() +
                                  "\n\n\n");
}

TEST_P(LockInTheWay, NeverHoldsTheConsoleAndASaveNotMadeIsSaid)
{
    const LockCase& row = GetParam();
    saveOnce();
    test_support::write_whole(settingsPath().toStdString(), oneConnectionFile);
    const QByteArray lock = QFile::encodeName(lockPath());
    switch (row.what) {
    case InTheWay::Fifo:
        ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);
        break;
    case InTheWay::LeftByAnotherUser: {
        // As a run under sudo killed mid-save leaves it: root's, ten
        // minutes old, its process gone.
        writeLock(lockPath(), test_support::ended_process());
        if (::chown(lock.constData(), 65534, 65534) != 0)
            GTEST_SKIP() << "giving the lock to another user needs root (" << std::strerror(errno) << ")";
        const struct timespec old[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, lock.constData(), old, 0), 0);
        break;
    }
    case InTheWay::Held:
        writeLock(lockPath(), ::getpid());
        holder = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        break;
    }
    const struct stat before = lstatOf(lockPath());
    connections_test::FifoReaderWatch watch(lockPath(), row.what == InTheWay::Fifo);
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        // As the user the console runs as: another user's file is not its
        // to open for writing.
        const NoOverride rights;
        if (row.what == InTheWay::LeftByAnotherUser && ::geteuid() == 0 && !rights.dropped())
            GTEST_SKIP() << "root opens any file here";
        saveDescription(QStringLiteral("Desk"));
    }
    connections_test::settle();
    EXPECT_FALSE(watch.stop()) << "something opened the FIFO to read it";

    const std::string text = test_support::read_whole(settingsPath().toStdString());
    EXPECT_TRUE(strayEntries().filter(QStringLiteral(".lock.")).isEmpty()) << strayEntries().join(' ').toStdString();
    if (row.saved) {
        EXPECT_NE(text.find("description=Desk"), std::string::npos) << text;
        EXPECT_TRUE(storageNotices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
        EXPECT_EQ(lstatOf(lockPath()).st_mode, 0u) << "the lock left behind is still there";
        return;
    }
    EXPECT_EQ(text, oneConnectionFile);
    const struct stat after = lstatOf(lockPath());
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    const QString notice = storageNotices(hooks)[0];
    EXPECT_TRUE(notice.contains(QStringLiteral("Settings not saved: %1 is locked").arg(settingsPath())))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(QLatin1String(row.words))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(lockPath())) << notice.toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings not saved: %1 is locked").arg(settingsPath())));

    // Once the lock is gone the next change is saved, and said to be.
    if (holder >= 0)
        ::close(holder);
    holder = -1;
    ASSERT_EQ(::unlink(lock.constData()), 0);
    saveDescription(QStringLiteral("Desk again"));
    connections_test::settle();
    EXPECT_NE(test_support::read_whole(settingsPath().toStdString()).find("description=Desk again"), std::string::npos);
    EXPECT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings saved again")));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockInTheWay,
    testing::Values(LockCase{"AFifo", InTheWay::Fifo, false, "a named pipe"},
                    LockCase{"LeftByAnotherUsersRunThatEnded", InTheWay::LeftByAnotherUser, true, ""},
                    LockCase{"HeldByAnotherProgram", InTheWay::Held, false, "held by another program"}),
    [](const testing::TestParamInfo<LockCase>& row) { return std::string(row.param.name); });

}  // namespace
