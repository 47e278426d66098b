// The login item: an XDG autostart entry that the desktop's own tools accept
// and read back, written only for an installed copy.
#include "core/qtutils_desktop_entry.h"
#include "core/qtutils_loginitem.h"

#include "qt_child.h"
#include "support/qt_message_capture.h"

#include "base/bruk_fs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

// Worked out afresh on each call, because the login item test changes the application name halfway
// and the entry's file name follows it.
QString entry_path()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/") +
        QCoreApplication::applicationName() + QStringLiteral(".desktop");
}

TEST(DesktopEntry, QuotesEveryArgument)
{
    // Two layers of escaping meet here. Quoting puts a backslash before a quote, backtick, dollar
    // or backslash, and the string value then doubles each backslash: a quote ends up behind two
    // backslashes, and one backslash becomes four. A percent is doubled because a single one would
    // start a field code. An empty argument stays as a pair of quotes, or it would vanish from the
    // command.
    const struct {
        QStringList argv;
        const char* exec;
    } cases[] = {
        {{"/opt/kvo/kvotovani"}, R"("/opt/kvo/kvotovani")"},
        {{"/a b/x", "automaticStartup"}, R"("/a b/x" "automaticStartup")"},
        {{R"(q"u`o$te\)"}, R"("q\\"u\\`o\\$te\\\\")"},
        {{"50%"}, R"("50%%")"},
        {{"two\nlines\ttab"}, R"("two\nlines\ttab")"},
        {{""}, R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(QtUtils::desktopEntryExec(c.argv), QString::fromUtf8(c.exec));
    }
    // A plain string value needs its leading blank written as \s, since readers may drop blanks
    // after the equals sign.
    EXPECT_EQ(QtUtils::desktopEntryString(QStringLiteral(" a\\b")), QStringLiteral("\\sa\\\\b"));
}

// One test, since the marker beside the test executable is shared by every
// test of it.
TEST(LoginItem, OnlyAnInstalledCopyRegistersAndTheDesktopReadsItBack)
{
    // Without the marker file the call must change nothing and say so in the log, so the capture
    // has to be in place before it.
    test_support::QtMessageCapture messages;
    QtUtils::runOnStartup(true, {QStringLiteral("automaticStartup")});
    EXPECT_FALSE(QFile::exists(entry_path()));
    EXPECT_TRUE(messages.contains(
        QStringLiteral("Login items not changed - could not locate the running application bundle!")));

    // The marker is the executable's own path with .install appended. Opening it for writing is
    // enough to create it, as an empty file.
    const QString marker = QString::fromStdString(bruk::get_exe_path()) + QStringLiteral(".install");
    QFile(marker).open(QIODevice::WriteOnly);
    // A failed ASSERT leaves the test early. The guard still removes the marker then, so that it
    // can't make a later run look installed.
    const auto remove_marker = qScopeGuard([&] { QFile::remove(marker); });

    // The name and arguments a user could give: blanks, quotes, a percent.
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani"));
    const QStringList arguments = {QStringLiteral("automaticStartup"), QStringLiteral("it's \"50%\" $HOME")};
    QtUtils::runOnStartup(true, arguments);
    ASSERT_TRUE(QFile::exists(entry_path()));
    // Hidden files are counted too, so a temporary file left beside the entry would show up here.
    EXPECT_TRUE(QDir(QFileInfo(entry_path()).path()).entryList(QDir::Files | QDir::Hidden).size() == 1);

    qt_test::Child validate(QStringLiteral("desktop-file-validate"), {entry_path()});
    const int validated = validate.finish();
    EXPECT_EQ(validated, 0) << validate.process().readAll().toStdString();

    // The script prints the name and argument vector as one line of JSON, so the escaping is
    // judged by another reader and not by the code that wrote it.
    qt_test::Child glib(qt_test::python3(),
                        {QStringLiteral(TEST_SOURCE_DIR "/qtutils/read_desktop_entry.py"), entry_path()});
    const QJsonObject read = QJsonDocument::fromJson(glib.line().toUtf8()).object();
    EXPECT_EQ(read.value(QStringLiteral("name")).toString(), QStringLiteral("Kvo Tovani"));
    QStringList argv;
    for (const QJsonValue word : read.value(QStringLiteral("argv")).toArray())
        argv.append(word.toString());
    // The executable's path comes first, then the arguments exactly as given.
    EXPECT_EQ(argv, QStringList{QString::fromStdString(bruk::get_exe_path())} + arguments);

    QtUtils::runOnStartup(false, {});
    EXPECT_FALSE(QFile::exists(entry_path()));
    // Removing an entry that is already gone must work as well.
    QtUtils::runOnStartup(false, {});
    EXPECT_FALSE(QFile::exists(entry_path()));
}

// A path with a blank, as an installation folder may have, read back by GLib.
TEST(DesktopEntry, GLibReadsAPathWithABlankBack)
{
    // The process id keeps test processes that run at the same time from sharing the file.
    const QString file = QDir::tempPath() + QStringLiteral("/entry-%1.desktop").arg(QCoreApplication::applicationPid());
    const auto remove = qScopeGuard([&] { QFile::remove(file); });
    const QStringList argv = {QStringLiteral("/opt/Kvo Tovani/kvotovani"), QStringLiteral("a\\b"),
                              QStringLiteral("`x`")};
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=x\nExec=%1\n")
                  .arg(QtUtils::desktopEntryExec(argv))
                  .toUtf8());
    // Closing flushes the buffered text, which the child process could otherwise find missing.
    out.close();
    qt_test::Child glib(qt_test::python3(), {QStringLiteral(TEST_SOURCE_DIR "/qtutils/read_desktop_entry.py"), file});
    const QJsonObject read = QJsonDocument::fromJson(glib.line().toUtf8()).object();
    QStringList words;
    for (const QJsonValue word : read.value(QStringLiteral("argv")).toArray())
        words.append(word.toString());
    EXPECT_EQ(words, argv);
}

}  // namespace
