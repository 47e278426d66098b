// The debug log and its window: what it keeps, how it opens, messages from
// several threads, and the output without an application object.
#include "core/qtutils_strings.h"
#include "qt_child.h"
#include "qt_wait.h"
#include "support/run_process.h"
#include "widgets/qtutils_debugwindow.h"
#include "x_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

QtUtils::DebugWindow* openWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QtUtils::DebugWindow*>(widget))
            return window;
    return nullptr;
}

QStringList shownLines(QtUtils::DebugWindow* window)
{
    QString text = window->findChild<QPlainTextEdit*>("log")->toPlainText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Opening the window paints it, and Qt fills large areas on its own thread
// pool in uninstrumented code behind locks the thread sanitizer cannot see;
// once a process has painted one window, the next one's fills are reported as
// races among those pool threads. In that build only the case that logs from
// threads of its own opens the window; the others run in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool single_threaded_cases_skipped = true;
#else
constexpr bool single_threaded_cases_skipped = false;
#endif

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { QtUtils::enableDebugWindow(); }
    void TearDown() override { delete openWindow(); }

    // Logs count numbered lines into the open window and waits until the
    // last one has arrived.
    static void logLines(int first, int count)
    {
        for (int i = first; i < first + count; ++i)
            qDebug().noquote() << QStringLiteral("line %1").arg(i);
        const QString last = QStringLiteral("line %1").arg(first + count - 1);
        ASSERT_TRUE(qt_test::waitUntil([&] { return shownLines(openWindow()).endsWith(last); }));
    }

    // Opens the window and lets the platform's own remarks on it arrive first.
    static void openQuietly()
    {
        QtUtils::showDebugWindow();
        qDebug("opened");
        ASSERT_TRUE(qt_test::waitUntil([] { return shownLines(openWindow()).endsWith("opened"); }));
    }

    static QStringList numbered(int first, int count)
    {
        QStringList lines;
        for (int i = first; i < first + count; ++i)
            lines << QStringLiteral("line %1").arg(i);
        return lines;
    }
};

TEST_F(DebugLog, OpeningShowsTheLastThousand)
{
    if (single_threaded_cases_skipped)
        GTEST_SKIP() << "Qt's pool threads paint a second window unseen by the thread sanitizer";
    for (int i = 0; i <= 1000; ++i)
        qDebug().noquote() << QStringLiteral("line %1").arg(i);
    qt_test::runFor(200);
    ASSERT_EQ(openWindow(), nullptr);
    QtUtils::showDebugWindow();
    ASSERT_NE(openWindow(), nullptr);
    EXPECT_EQ(shownLines(openWindow()), numbered(1, 1000));
}

TEST_F(DebugLog, OpenWindowKeepsTheLastThousand)
{
    if (single_threaded_cases_skipped)
        GTEST_SKIP() << "Qt's pool threads paint a second window unseen by the thread sanitizer";
    openQuietly();
    logLines(0, 10);
    logLines(10, 1000);
    EXPECT_EQ(shownLines(openWindow()), numbered(10, 1000));
}

// A server's line may be megabytes long: each message is kept cut, with a
// marker, and the log keeps no more text in all than its bound, whether the
// window takes the lines as they come or opens on the log afterwards.
TEST_F(DebugLog, KeepsEachMessageCutAndBoundsTheWholeLog)
{
    if (single_threaded_cases_skipped)
        GTEST_SKIP() << "Qt's pool threads paint a second window unseen by the thread sanitizer";
    constexpr int count = 300;
    const QString big(8000, u'x');
    for (const bool openFirst : {true, false}) {
        SCOPED_TRACE(openFirst ? "window open" : "window opened afterwards");
        if (openFirst)
            openQuietly();
        for (int i = 0; i < count; ++i)
            qDebug().noquote() << QStringLiteral("big %1 ").arg(i) + big;
        const QString last = QStringLiteral("big %1 ").arg(count - 1);
        if (!openFirst) {
            qt_test::runFor(200);
            QtUtils::showDebugWindow();
        }
        ASSERT_TRUE(qt_test::waitUntil([&] { return shownLines(openWindow()).constLast().startsWith(last); }));
        const QStringList lines = shownLines(openWindow());
        qsizetype bytes = 0;
        for (const QString& line : lines) {
            bytes += line.size() * qsizetype(sizeof(QChar));
            ASSERT_TRUE(line.startsWith(QLatin1String("big ")));
            EXPECT_LE(line.size(), QtUtils::log_message_chars + 40);
            EXPECT_TRUE(line.endsWith(QLatin1String(" more characters]")));
        }
        EXPECT_LE(bytes, QtUtils::debug_log_bytes);
        // Full up to the bound, not emptied.
        EXPECT_GE(bytes, QtUtils::debug_log_bytes - 2 * lines.constLast().size() * qsizetype(sizeof(QChar)));
        delete openWindow();
    }
}

TEST_F(DebugLog, ControlShiftDOpensIt)
{
    if (single_threaded_cases_skipped)
        GTEST_SKIP() << "Qt's pool threads paint a second window unseen by the thread sanitizer";
    QWidget somewhere;
    somewhere.show();
    QTest::keyRelease(&somewhere, Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(openWindow(), nullptr);
    QTest::keyRelease(&somewhere, Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier);
    ASSERT_NE(openWindow(), nullptr);
    EXPECT_EQ(openWindow()->windowTitle(), "Debug window");
    EXPECT_TRUE(openWindow()->isVisible());
}

TEST_F(DebugLog, MessagesFromSeveralThreadsArriveWhole)
{
    openQuietly();
    constexpr int threads = 4;
    constexpr int each = 150;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < each; ++i)
                qDebug().noquote() << QStringLiteral("thread %1 message %2 ").arg(t).arg(i) + QString(40, 'x');
        });
    for (auto& worker : workers)
        worker.join();
    std::set<QString> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i)
            expected.insert(QStringLiteral("thread %1 message %2 ").arg(t).arg(i) + QString(40, 'x'));
    const auto fromThreads = [] { return shownLines(openWindow()).filter(QRegularExpression("^thread ")); };
    ASSERT_TRUE(qt_test::waitUntil([&] { return fromThreads().size() >= threads * each; }));
    const QStringList lines = fromThreads();
    EXPECT_EQ(std::set<QString>(lines.begin(), lines.end()), expected);
}

TEST(DebugOutput, WithoutAnApplicationObjectOnStandardError)
{
    const auto probe = test_support::run_process({WINDOWS_PROBE, "debug-noapp"});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.err, "before any application object\nfrom a worker thread\n");
}

// A real X server with a window manager shows the window; the screenshot
// stays in the build folder for a person to look at.
TEST(DebugOutput, ScreenshotUnderXvfb)
{
    qt_test::XServer x;
    ASSERT_TRUE(x.startWindowManager());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    const QString shot = QStringLiteral(SCREENSHOT_DIR "/debug_window.png");
    QFile::remove(shot);
    QProcessEnvironment environment = x.environment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=" TEST_SOURCE_DIR "/qtutils/xprobe/xcb_leaks.supp"));
    qt_test::Child probe(QStringLiteral(WINDOWS_PROBE), {QStringLiteral("screenshot"), shot}, environment);
    ASSERT_EQ(probe.finish(), 0);
    const QImage image(shot);
    EXPECT_EQ(image.size(), QSize(1024, 768));
    // Something was drawn: the window's light background over the black root.
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), image.pixel(0, 0));
}

}  // namespace
