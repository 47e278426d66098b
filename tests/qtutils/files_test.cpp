// Temporary files and directories, in a private temporary directory. The
// suite runs as root on CI, so failures are caused by paths, never by
// permissions.
#include "support/scratch_dir.h"

#include "core/qtutils_files.h"

#include <QDateTime>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(native(path).c_str(), &status), 0) << path.toStdString();
    return status.st_mode;
}

// Hands out the given numbers in turn, then the last one forever.
QtUtils::NameNumbers numbersFrom(std::vector<quint32> numbers)
{
    auto next = std::make_shared<size_t>(0);
    return [numbers, next] { return numbers[std::min((*next)++, numbers.size() - 1)]; };
}

// Names carry the current second; names are planted for this many seconds
// ahead, so a slow run (a sanitizer on a busy machine) still meets them.
constexpr qint64 kSecondsCovered = 60;

class TempFiles : public ::testing::Test {
protected:
    QString dir() const { return QString::fromStdString(m_dir.path()); }
    QString name(const char* prefix, qint64 stamp, int number) const
    {
        return QStringLiteral("%1/%2_%3_%4").arg(dir(), prefix).arg(stamp).arg(number);
    }
    // The single entry of the directory that starts with prefix.
    QString only(const QString& prefix) const
    {
        const QStringList found = QtUtils::findTemporariesIn(dir(), prefix);
        EXPECT_EQ(found.size(), 1) << found.join(' ').toStdString();
        return found.value(0);
    }

    test_support::scratch_dir m_dir{"qtutils-tmp"};
};

TEST_F(TempFiles, FileIsNewPrivateAndOpenForReadingAndWriting)
{
    const std::unique_ptr<QFile> file(QtUtils::temporaryFileIn(dir(), "pre", ".txt", numbersFrom({42})));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isOpen());
    EXPECT_TRUE(file->fileName().startsWith(dir() + "/pre_")) << file->fileName().toStdString();
    EXPECT_TRUE(file->fileName().endsWith("_42.txt"));
    EXPECT_EQ(modeOf(file->fileName()), S_IFREG | 0600);
    EXPECT_EQ(file->write("data"), 4);
    file->seek(0);
    EXPECT_EQ(file->readAll(), "data");
}

TEST_F(TempFiles, PercentSignsInTheNameStayLiteral)
{
    const std::unique_ptr<QFile> file(QtUtils::temporaryFileIn(dir(), "p%3x", ".%1", numbersFrom({5})));
    ASSERT_TRUE(file);
    const QString name = file->fileName().mid(dir().size() + 1);
    EXPECT_TRUE(name.startsWith("p%3x_")) << name.toStdString();
    EXPECT_TRUE(name.endsWith("_5.%1")) << name.toStdString();
}

TEST_F(TempFiles, CollisionsAreSkippedAndPlantedLinksNotFollowed)
{
    // For every second the test may take on a loaded machine: the name with 1
    // is a link to a victim outside, the name with 2 a file; 3 is free.
    const std::string victim = m_dir / "victim";
    test_support::write_whole(victim, "keep");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 stamp = now; stamp <= now + kSecondsCovered; ++stamp) {
        ASSERT_EQ(::symlink(victim.c_str(), native(name("c", stamp, 1)).c_str()), 0);
        test_support::write_whole(native(name("c", stamp, 2)), "taken");
    }

    const std::unique_ptr<QFile> file(QtUtils::temporaryFileIn(dir(), "c", "", numbersFrom({1, 2, 3})));
    ASSERT_TRUE(file);
    bool third = false;
    for (qint64 stamp = now; stamp <= now + kSecondsCovered; ++stamp)
        third = third || file->fileName() == name("c", stamp, 3);
    EXPECT_TRUE(third) << file->fileName().toStdString();
    file->write("new");
    file->flush();
    EXPECT_EQ(test_support::read_whole(victim), "keep");
    EXPECT_EQ(test_support::read_whole(native(name("c", now, 2))), "taken");
    EXPECT_TRUE(S_ISLNK(modeOf(name("c", now, 1))));

    // The name with 3 is now taken in the file's second; take it in every
    // other second too, so the directory meets it even when a new second
    // has begun since the file was made.
    for (qint64 stamp = now; stamp <= now + kSecondsCovered; ++stamp) {
        if (name("c", stamp, 3) != file->fileName())
            test_support::write_whole(native(name("c", stamp, 3)), "taken");
    }
    const std::unique_ptr<QDir> made(QtUtils::temporaryDirIn(dir(), "c", numbersFrom({1, 2, 3, 4})));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->path().endsWith("_4")) << made->path().toStdString();
    EXPECT_EQ(test_support::read_whole(victim), "keep");
}

TEST_F(TempFiles, EveryNameTakenGivesNull)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 stamp = now; stamp <= now + kSecondsCovered; ++stamp)
        test_support::write_whole(native(name("full", stamp, 7)), "");
    const auto before = test_support::list_dir(m_dir.path());
    EXPECT_EQ(QtUtils::temporaryFileIn(dir(), "full", "", numbersFrom({7})), nullptr);
    EXPECT_EQ(QtUtils::temporaryDirIn(dir(), "full", numbersFrom({7})), nullptr);
    EXPECT_EQ(test_support::list_dir(m_dir.path()), before);
}

TEST_F(TempFiles, DirectoryIsNewAndPrivate)
{
    const std::unique_ptr<QDir> made(QtUtils::temporaryDirIn(dir(), "d", numbersFrom({9})));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->path().endsWith("_9"));
    EXPECT_EQ(modeOf(made->path()), S_IFDIR | 0700);
    EXPECT_EQ(made->absolutePath(), only("d_"));
}

TEST_F(TempFiles, TemporaryDirectoryThatIsNoDirectoryGivesNull)
{
    const std::string file = m_dir / "plain-file";
    test_support::write_whole(file, "x");
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", file.c_str(), 1);
    QFile* created = QtUtils::temporaryFile("p", ".s");
    QDir* dirCreated = QtUtils::temporaryDir("p");
    const QStringList listed = QtUtils::findTemporaries("p");
    ::setenv("TMPDIR", (m_dir / "missing").c_str(), 1);
    QFile* inMissing = QtUtils::temporaryFile("p", "");
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(dirCreated, nullptr);
    EXPECT_EQ(inMissing, nullptr);
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(test_support::list_dir(m_dir.path()), std::vector<std::string>{"plain-file"});
}

TEST_F(TempFiles, FindListsOwnEntriesByPrefixWithoutFollowingLinks)
{
    test_support::write_whole(m_dir / "keep_1", "");
    test_support::write_whole(m_dir / ".keep_hidden", "");
    test_support::write_whole(m_dir / "other", "");
    ::mkdir((m_dir / "keep_dir").c_str(), 0700);
    ::symlink("/nonexistent/target", (m_dir / "keep_link").c_str());
    // An entry of another user: the caller would delete it.
    test_support::write_whole(m_dir / "keep_foreign", "");
    const bool can_chown = ::chown((m_dir / "keep_foreign").c_str(), 65534, 65534) == 0;

    QStringList found = QtUtils::findTemporariesIn(dir(), "keep");
    found.sort();
    QStringList expected{dir() + "/keep_1", dir() + "/keep_dir", dir() + "/keep_link"};
    if (!can_chown)
        expected.append(dir() + "/keep_foreign");
    expected.sort();
    EXPECT_EQ(found, expected);
}

TEST_F(TempFiles, LocalFileOfADrop)
{
    const std::string existing = m_dir / "dropped file";
    test_support::write_whole(existing, "");
    QMimeData both;
    both.setUrls({QUrl("https://example.org/x"), QUrl::fromLocalFile(QString::fromStdString(m_dir / "gone")),
                  QUrl::fromLocalFile(QString::fromStdString(existing))});
    EXPECT_EQ(QtUtils::getLocalFileFromDragAndDrop(&both), QString::fromStdString(existing));

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(dir())});
    EXPECT_EQ(QtUtils::getLocalFileFromDragAndDrop(&folder), dir());

    QMimeData none;
    none.setText("no urls");
    EXPECT_EQ(QtUtils::getLocalFileFromDragAndDrop(&none), QString());
    QMimeData web;
    web.setUrls({QUrl("https://example.org/")});
    EXPECT_EQ(QtUtils::getLocalFileFromDragAndDrop(&web), QString());
    EXPECT_EQ(QtUtils::getLocalFileFromDragAndDrop(nullptr), QString());
}

}  // namespace
