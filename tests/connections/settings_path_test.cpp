// What stands at the settings path is opened as what it is: a FIFO, a device
// or a link to one is neither waited on, read nor replaced, and said once; a
// file larger than any settings file is put aside unread; a link to a file
// is read and written through, and stays a link; a byte order mark or a
// comment line is no damage; and a start in a read-only folder never says
// that it saved.
#include "hooks.h"
#include "seam.h"
#include "settings_files.h"

#include "core/qtutils_settings_gate.h"
#include "model/tovani_settings_file.h"

#include "support/qt_message_capture.h"
#include "support/scratch_dir.h"
#include "support/tiny_disk.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

using connections_test::RecordingHooks;
using connections_test::SeamConnection;

using connections_test::lstatOf;
using connections_test::oneConnectionFile;
using connections_test::settingsFolder;
using connections_test::settingsPath;
using connections_test::storageNotices;

// What a test puts at the settings path; `target` is a node or file in the
// test's private folder that the path may link to.
enum class Node { Fifo, ZeroDevice, LinkToDevice, LinkToFifo };

// `node` decides both what is created and whether it stands at the settings path itself or behind
// a link there.
struct Unusual {
    const char* name;
    Node node;
    const char* words;  // what the notice calls it
};

// Each case starts with nothing at the settings path and leaves nothing
// there, no damaged copy either.
class SettingsPath : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        // The tests place nodes with plain system calls, which do not create a missing folder.
        ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    }
    // The order matters: unlink takes away the node or the link itself without opening it, so the
    // store that clearSettings() opens last meets an ordinary, empty path.
    void TearDown() override
    {
        ::unlink(QFile::encodeName(settingsPath()).constData());
        for (const QString& name : QDir(settingsFolder()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
            QFile::remove(QDir(settingsFolder()).filePath(name));
        // The next start finds nothing there, and reads and writes it again.
        KvoTovani::takeSettingsFileStart();
        connections_test::clearSettings();
    }

    // QDir leaves out FIFOs, devices and broken links unless System is asked for, and dot files
    // unless Hidden is, so a leftover of either kind would go unseen without these filters.
    QStringList folderEntries() const
    {
        return QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

class UnusualPath : public SettingsPath, public testing::WithParamInterface<Unusual> {
protected:
    // Link targets live outside the settings folder, so the folder's listing shows only what
    // stands at the path or was left beside it.
    test_support::scratch_dir nodes{"settings-nodes"};
};

// Puts the node in place, runs a registry, a save and two readers over it, and then compares the
// node, the folder and the notices with what was there before.
TEST_P(UnusualPath, IsNeitherWaitedOnReadNorWrittenAndSaidOnce)
{
    const Unusual& row = GetParam();
    const QByteArray path = QFile::encodeName(settingsPath());
    const std::string node = nodes / "node";
    // Also decides whether the watch runs, since only a FIFO can be watched.
    const bool device = row.node == Node::ZeroDevice || row.node == Node::LinkToDevice;
    if (device) {
        // A copy of /dev/zero's numbers, made in the test's own folder.
        if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            GTEST_SKIP() << "making a device node needs root (" << std::strerror(errno) << ")";
    } else {
        ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
    }
    const bool link = row.node == Node::LinkToDevice || row.node == Node::LinkToFifo;
    // Either the path links to the node, or the node itself is moved there. The rename works only
    // while both folders are on one file system.
    if (link)
        ASSERT_EQ(::symlink(node.c_str(), path.constData()), 0);
    else
        ASSERT_EQ(::rename(node.c_str(), path.constData()), 0);
    const QString nodePath = link ? QString::fromStdString(node) : settingsPath();
    // Taken once the node is in its final place; a rename keeps the inode, so any later difference
    // comes from the code under test.
    const struct stat before = lstatOf(nodePath);

    // Opening a FIFO for writing without blocking fails until somebody reads it, which is what the
    // watch relies on. A device would open at once and look like a reader, so it is not watched.
    connections_test::FifoReaderWatch watch(nodePath, !device);

    // The capture and the hooks must stand before the registry is made, or a notice given while it
    // starts would be missed.
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry();
        EXPECT_TRUE(registry->connections().isEmpty());
        // Gives the save something to write; with a normal file this connection would end up in
        // it.
        const SeamConnection a(*registry, 0, QStringLiteral("a.example"), QStringLiteral("ann"));
        registry->saveSettings();
        // Readers as the windows have them.
        EXPECT_FALSE(KvoTovani::settingsStore()->contains(QStringLiteral("lang")));
        // A default QSettings does not go through settingsStore(), so it is checked on its own.
        EXPECT_FALSE(QSettings().contains(QStringLiteral("lang")));
    }
    // The registry is gone by now; its queued work and deferred deletions must run before the node
    // is looked at.
    connections_test::settle();
    const bool opened = watch.stop();

    EXPECT_FALSE(opened) << "something opened the FIFO to read it";
    EXPECT_TRUE(QtUtils::settingsFileHeld());
    const struct stat after = lstatOf(nodePath);
    // A save that put a new file in the node's place would show here as another type or another
    // inode.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (link) {
        // Checked apart from the target: a file renamed over the path would replace the link and
        // leave the node behind it untouched.
        EXPECT_TRUE(S_ISLNK(lstatOf(settingsPath()).st_mode));
        EXPECT_EQ(QFileInfo(settingsPath()).symLinkTarget(), nodePath);
    }
    // The single name also rules out a damaged copy, a lock or a temporary file left by a save.
    EXPECT_EQ(QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({QFileInfo(settingsPath()).fileName()}));
    // One notice for the start, the save and both readers together. ASSERT, because the lines
    // below take the first element.
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(settingsPath())) << storageNotices(hooks)[0].toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QLatin1String(row.words))) << storageNotices(hooks)[0].toStdString();
    EXPECT_TRUE(debug.contains(QStringLiteral("neither read nor written")));
    EXPECT_FALSE(debug.contains(QStringLiteral("Settings saved")));
}

INSTANTIATE_TEST_SUITE_P(Nodes, UnusualPath,
                         testing::Values(Unusual{"Fifo", Node::Fifo, "a named pipe"},
                                         Unusual{"ZeroDevice", Node::ZeroDevice, "a device"},
                                         Unusual{"LinkToADevice", Node::LinkToDevice, "a device"},
                                         Unusual{"LinkToAFifo", Node::LinkToFifo, "a named pipe"}),
                         [](const testing::TestParamInfo<Unusual>& row) { return std::string(row.param.name); });

class SettingsText : public SettingsPath {};

struct Admitted {
    const char* name;
    std::string text;
};

class AdmittedText : public SettingsText, public testing::WithParamInterface<Admitted> {};

TEST_P(AdmittedText, IsReadWithoutACopyOrANotice)
{
    test_support::write_whole(settingsPath().toStdString(), GetParam().text);
    RecordingHooks hooks;
    auto registry = connections_test::makeRegistry();
    // The id comes from connectionId, not from the place in the array, which is 1 in this file.
    EXPECT_EQ(registry->connections(), QList<int>({4}));
    EXPECT_EQ(registry->connection(4)->user, QStringLiteral("ann"));
    EXPECT_TRUE(storageNotices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
    EXPECT_EQ(folderEntries(), QStringList({QFileInfo(settingsPath()).fileName()}));
    // A file that was read normally must stay open to later saves.
    EXPECT_FALSE(QtUtils::settingsFileHeld());
}

// The first three put something in front of the shared text. The last is spelled out because every
// line needs its own carriage return.
INSTANTIATE_TEST_SUITE_P(Cases, AdmittedText,
                         testing::Values(Admitted{"ByteOrderMark", "\xEF\xBB\xBF" + oneConnectionFile},
                                         Admitted{"HashComment", "# kept by hand\n" + oneConnectionFile},
                                         Admitted{"IndentedComments", "  # one\n\t; two\n" + oneConnectionFile},
                                         Admitted{"WindowsLineEnds",
                                                  "[General]\r\nstatus=offline\r\n\r\n"
                                                  "[Connections]\r\n1\\connectionId=4\r\n"
                                                  "1\\server=a.example\r\n1\\user=ann\r\n"
                                                  "size=1\r\n"}),
                         [](const testing::TestParamInfo<Admitted>& row) { return std::string(row.param.name); });

// The target must carry the new description and the path must still be a link. Either check alone
// would miss a save that replaced the link with a file of its own.
TEST_F(SettingsText, ALinkToAFileIsReadAndWrittenThroughAndStaysALink)
{
    const test_support::scratch_dir elsewhere("settings-target");
    const std::string target = elsewhere / "kept.conf";
    test_support::write_whole(target, oneConnectionFile);
    ASSERT_EQ(::symlink(target.c_str(), QFile::encodeName(settingsPath()).constData()), 0);
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry();
        EXPECT_EQ(registry->connections(), QList<int>({4}));
        registry->connection(4)->description = QStringLiteral("Desk");
        registry->saveSettings();
    }
    connections_test::settle();
    EXPECT_TRUE(S_ISLNK(lstatOf(settingsPath()).st_mode));
    EXPECT_NE(test_support::read_whole(target).find("description=Desk"), std::string::npos);
    EXPECT_TRUE(storageNotices(hooks).isEmpty()) << hooks.calls.join('\n').toStdString();
}

TEST_F(SettingsText, AFileLargerThanAnySettingsFileIsPutAsideUnread)
{
    // Whole settings text, one long value past the read limit.
    std::string large = oneConnectionFile + "[Padding]\nvalue=";
    // The padding alone is as long as the read limit, so the text before it takes the file past
    // it.
    large.append(static_cast<size_t>(KvoTovani::settingsReadLimit), 'x');
    large += "\n";
    test_support::write_whole(settingsPath().toStdString(), large);
    ::chmod(QFile::encodeName(settingsPath()).constData(), 0644);
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry();
        EXPECT_TRUE(registry->connections().isEmpty());
        // With the large file moved away the path is free again, and this connection must be saved
        // there as on a first start.
        const SeamConnection a(*registry, 0, QStringLiteral("b.example"), QStringLiteral("bob"));
        registry->saveSettings();
    }
    connections_test::settle();

    // The copy's name is the settings path, ".damaged-" and the current day in ISO form.
    const QString aside = settingsPath() + QStringLiteral(".damaged-") + QDate::currentDate().toString(Qt::ISODate);
    EXPECT_EQ(test_support::read_whole(aside.toStdString()), large);
    // The file was made readable for everyone, so 0600 shows that the copy was narrowed and did
    // not just keep its mode. The mask drops the file type.
    EXPECT_EQ(lstatOf(aside).st_mode & 07777, 0600u);
    EXPECT_NE(test_support::read_whole(settingsPath().toStdString()).find("user=bob"), std::string::npos);
    EXPECT_FALSE(QtUtils::settingsFileHeld());
    ASSERT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(aside)) << storageNotices(hooks)[0].toStdString();
    EXPECT_TRUE(storageNotices(hooks)[0].contains(QStringLiteral("larger than 4 MiB")))
        << storageNotices(hooks)[0].toStdString();
}

TEST_F(SettingsText, AFirstStartInAReadOnlyFolderNeverSaysItSaved)
{
    const std::string folder = settingsFolder().toStdString();
    // Remembers which of the two ways made the folder read-only, so that the same one is undone
    // below.
    bool bound = false;
    if (::geteuid() == 0) {
        // Root writes past a folder's mode; a read-only mount stops it.
        if (!test_support::enter_private_mounts() ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no right to mount here";
        bound = true;
        // Linux ignores the read-only flag when a bind mount is made, so it takes this second call
        // to set it.
        ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    } else {
        // The folder can still be listed and entered, but no file can be created in it.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    }
    test_support::QtMessageCapture debug;
    RecordingHooks hooks;
    {
        auto registry = connections_test::makeRegistry();
        const SeamConnection a(*registry, 0, QStringLiteral("a.example"), QStringLiteral("ann"));
        registry->saveSettings();
        // Readers of the store, as the windows are at every start.
        for (int reader = 0; reader < 3; ++reader)
            KvoTovani::settingsStore()->value(QStringLiteral("lang"));
        // A second failure after the readers. If opening the store to read counted as a successful
        // save, this one would be announced as new and there would be two notices.
        registry->saveSettings();
    }
    connections_test::settle();
    // The folder becomes writable again before the checks, so TearDown can clean it even when one
    // of them fails.
    if (bound)
        ::umount2(folder.c_str(), MNT_DETACH);
    else
        ::chmod(folder.c_str(), 0700);

    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
    EXPECT_TRUE(debug.contains(QStringLiteral("Settings not saved to")));
    EXPECT_FALSE(debug.contains(QStringLiteral("Settings saved again"))) << debug.lines().join('\n').toStdString();
    EXPECT_EQ(storageNotices(hooks).size(), 1) << hooks.calls.join('\n').toStdString();
}

}  // namespace
