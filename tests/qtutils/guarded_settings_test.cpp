// The guard of the program's settings files on its own: a save is checked
// and a cut one undone where the file system has hard links and where it
// has none; a value Qt changes in writing (half a surrogate pair) never
// blocks a save; a store that only reads writes nothing beside its file;
// and the first opening of a file in a run removes the passing copies that a
// run which ended left beside it.
//
// A file system without hard links (FAT, exFAT, some network shares), and
// one that cuts a file short without a write telling it, are this
// executable's link() and rename(), which stand in front of the C library's
// (for Qt's calls too) while a test asks them to.
#include "core/qtutils_guarded_settings.h"

#include "support/ended_process.h"
#include "support/scratch_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> g_noHardLinks = false;
std::atomic<bool> g_cutArmed = false;
std::string g_cutName;  // "/" and the file's name; set before g_cutArmed
off_t g_cutTo = 0;

}  // namespace

extern "C" int link(const char* from, const char* to) noexcept
{
    if (g_noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

// The first rename onto the armed file cuts what is renamed there first, as
// a full disk that no write noticed would.
extern "C" int rename(const char* from, const char* to) noexcept
{
    if (g_cutArmed && std::string_view(to).ends_with(g_cutName)) {
        g_cutArmed = false;
        if (::truncate(from, g_cutTo) != 0)
            return -1;
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

const QString organisation = QStringLiteral("GuardTest");

std::string readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void writeWhole(const QString& path, const std::string& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

// 300 keys of a group, some 26 kB.
std::string largeFile()
{
    std::string text = "[Big]\n";
    for (int key = 0; key < 300; ++key)
        text += "k" + std::to_string(1000 + key) + "=" + std::string(80, 'v') + "\n";
    return text;
}

class GuardedSettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test its own file: the first opening of a file in a run is
        // the start's.
        application = QString::fromStdString(testing::UnitTest::GetInstance()->current_test_info()->name());
        application.replace(QLatin1Char('/'), QLatin1Char('-'));
        path = QtUtils::userSettingsPath(organisation, application);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QtUtils::setSettingsTroubleHook([this](const QtUtils::SettingsTrouble& trouble) { told.push_back(trouble); });
    }
    void TearDown() override
    {
        g_noHardLinks = false;
        g_cutArmed = false;
        QtUtils::setSettingsTroubleHook({});
        QFile::remove(path);
    }

    void change(const QString& key, const QVariant& value)
    {
        QtUtils::GuardedSettings settings(organisation, application);
        settings.setValue(key, value);
    }

    // Whatever is beside the file in its folder: no passing name of a save
    // may stay.
    QStringList beside() const
    {
        QStringList entries = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QFileInfo(path).fileName() + QStringLiteral(".*")},
                                             QDir::AllEntries | QDir::Hidden | QDir::System);
        return entries;
    }

    QString application;
    QString path;
    std::vector<QtUtils::SettingsTrouble> told;
};

struct SaveCase {
    const char* name;
    bool hardLinks;
    bool cut;
};

class ChangedStore : public GuardedSettingsTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(ChangedStore, IsSavedWholeOrUndoneAndSaidWithTheFileBeforeKept)
{
    const std::string before = largeFile();
    writeWhole(path, before);
    g_noHardLinks = !GetParam().hardLinks;
    if (GetParam().cut) {
        g_cutName = "/" + QFile::encodeName(QFileInfo(path).fileName()).toStdString();
        g_cutTo = 16 * 1024;
        g_cutArmed = true;
    }
    change(QStringLiteral("Big/k1000"), QStringLiteral("changed"));

    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].refusal.isEmpty());
    EXPECT_TRUE(beside().isEmpty()) << beside().join(' ').toStdString();
    if (!GetParam().cut) {
        EXPECT_TRUE(told[0].saved) << told[0].reason.toStdString();
        EXPECT_NE(readWhole(path).find("k1000=changed"), std::string::npos);
        return;
    }
    EXPECT_FALSE(g_cutArmed) << "no save was renamed into place";
    EXPECT_FALSE(told[0].saved);
    EXPECT_TRUE(told[0].reason.contains(QStringLiteral("could not be written whole"))) << told[0].reason.toStdString();
    EXPECT_TRUE(told[0].reason.contains(QStringLiteral("the one before is kept"))) << told[0].reason.toStdString();
    EXPECT_EQ(readWhole(path), before);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ChangedStore,
                         testing::Values(SaveCase{"WholeWithHardLinks", true, false},
                                         SaveCase{"CutWithHardLinks", true, true},
                                         SaveCase{"WholeWithoutHardLinks", false, false},
                                         SaveCase{"CutWithoutHardLinks", false, true}),
                         [](const testing::TestParamInfo<SaveCase>& row) { return std::string(row.param.name); });

TEST_F(GuardedSettingsTest, AValueQtChangesInWritingNeverBlocksASave)
{
    writeWhole(path, "[General]\nkept=1\n");
    // Cut by its UTF-16 length: the first half of a pair, which Qt leaves out
    // when it writes the file.
    QString description = QStringLiteral("Desk\U0001F600");
    description.chop(1);
    change(QStringLiteral("description"), description);
    change(QStringLiteral("other"), QStringLiteral("second"));

    ASSERT_EQ(told.size(), 2u);
    for (const QtUtils::SettingsTrouble& each : told)
        EXPECT_TRUE(each.saved) << each.reason.toStdString();
    const std::string text = readWhole(path);
    EXPECT_NE(text.find("description=Desk\n"), std::string::npos) << text;
    EXPECT_NE(text.find("other=second"), std::string::npos) << text;
    EXPECT_TRUE(beside().isEmpty()) << beside().join(' ').toStdString();
}

TEST_F(GuardedSettingsTest, AStoreThatOnlyReadsWritesNothingBesideItsFile)
{
    writeWhole(path, "[General]\nkept=1\n");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_ATTRIB),
              0);
    for (int turn = 0; turn < 2; ++turn) {
        const QtUtils::GuardedSettings settings(organisation, application);
        EXPECT_EQ(settings.value(QStringLiteral("kept")).toInt(), 1);
    }
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(got, 0) << "the folder was written";
    EXPECT_TRUE(told.empty());
}

TEST_F(GuardedSettingsTest, TheFirstOpeningRemovesWhatARunThatEndedLeftBeside)
{
    writeWhole(path, "[General]\nkept=1\n");
    const QString ended = QString::number(test_support::ended_process());
    const QString alive = QString::number(::getpid());
    const QStringList left = {QStringLiteral(".saving-%1-3").arg(ended), QStringLiteral(".check-%1-4").arg(ended),
                              QStringLiteral(".expect-%1-5.lock").arg(ended),
                              QStringLiteral(".copy-%1-Ab12Cd").arg(ended)};
    // A run that still runs, and names that are no passing copy.
    const QStringList kept = {QStringLiteral(".saving-%1-1").arg(alive), QStringLiteral(".damaged-2026-01-05"),
                              QStringLiteral(".damaged-2026-01-05-2"), QStringLiteral(".lock")};
    for (const QString& name : left + kept)
        writeWhole(path + name, "[Connections]\n1\\password=old\n");

    const QtUtils::GuardedSettings settings(organisation, application);
    EXPECT_EQ(settings.value(QStringLiteral("kept")).toInt(), 1);

    QStringList expected;
    for (const QString& name : kept)
        expected << QFileInfo(path).fileName() + name;
    expected.sort();
    QStringList found = beside();
    found.sort();
    EXPECT_EQ(found, expected);
    for (const QString& name : kept)
        QFile::remove(path + name);
}

}  // namespace
