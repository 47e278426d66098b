// The platform pieces on a real X server (Xvfb): idle time as the screen
// saver extension reports it, and a pop-up that leaves the keyboard where
// the user is typing. One offscreen run places a pop-up on a screen whose
// work area does not start at the origin.
#include "qt_child.h"
#include "x_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QRect rect_from(const QStringList& words, qsizetype at)
{
    return {words.at(at).toInt(), words.at(at + 1).toInt(), words.at(at + 2).toInt(), words.at(at + 3).toInt()};
}

// Reads lines until one starts with the prefix; empty when none does within
// the bound. The idle probe reports on every check, so the bound is on the
// whole wait, not on each line.
QString line_starting(qt_test::Child& child, const QString& prefix, int bound_ms = 20000)
{
    const QDeadlineTimer deadline(bound_ms);
    while (!deadline.hasExpired()) {
        const QString line = child.line(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)));
        if (line.isEmpty() || line.startsWith(prefix))
            return line;
    }
    return {};
}

TEST(X11, IdleTimeFollowsInput)
{
    qt_test::XServer x;
    qt_test::Child probe(QStringLiteral(IDLE_PROBE), {}, x.environment());
    ASSERT_EQ(line_starting(probe, QStringLiteral("active 0")), QStringLiteral("active 0"));
    // The watcher samples now and then, and a loaded machine may sample more
    // than its one-second threshold after a single move: keep moving the
    // pointer until a sample sees the input.
    QString seen;
    for (int step = 0; step < 20 && seen.isEmpty(); ++step) {
        x.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(100 + (step % 2) * 50), QStringLiteral("100")});
        seen = line_starting(probe, QStringLiteral("active 1"), 1000);
    }
    EXPECT_EQ(seen, QStringLiteral("active 1"));
    ASSERT_EQ(line_starting(probe, QStringLiteral("active 0")), QStringLiteral("active 0"));

    // Without input in between, the idle time only grows: the probe's
    // reading lies between two readings of xprintidle.
    const qint64 before = x.run(QStringLiteral("xprintidle"), {}).toLongLong();
    probe.write("idle\n");
    const QString idle = line_starting(probe, QStringLiteral("idle "));
    const qint64 after = x.run(QStringLiteral("xprintidle"), {}).toLongLong();
    ASSERT_FALSE(idle.isEmpty());
    const qint64 ours = idle.mid(5).toLongLong();
    EXPECT_GT(before, 0);
    EXPECT_LE(before, ours);
    EXPECT_LE(ours, after);
}

TEST(X11, PopupLeavesTheKeyboardWithTheTextField)
{
    qt_test::XServer x;
    ASSERT_TRUE(x.startWindowManager());
    qt_test::Child probe(QStringLiteral(NOTIFICATION_PROBE), {}, x.environment());
    ASSERT_EQ(line_starting(probe, QStringLiteral("ready")), QStringLiteral("ready"));
    x.run(QStringLiteral("xdotool"),
          {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")});
    ASSERT_EQ(line_starting(probe, QStringLiteral("text abc")), QStringLiteral("text abc"));

    probe.write("popup\n");
    const QStringList resting = line_starting(probe, QStringLiteral("resting")).split(u' ');
    ASSERT_EQ(resting.size(), 10);
    const QRect popup = rect_from(resting, 1);
    const QRect area = rect_from(resting, 6);
    EXPECT_EQ(popup.topLeft(), QPoint(area.right() + 1 - popup.width() - 30, area.bottom() + 1 - popup.height() - 10));

    x.run(QStringLiteral("xdotool"),
          {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("def")});
    EXPECT_EQ(line_starting(probe, QStringLiteral("text abcdef")), QStringLiteral("text abcdef"));
    probe.write("state\n");
    EXPECT_EQ(line_starting(probe, QStringLiteral("state")), QStringLiteral("state 1 1"));

    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    const QString shot = QStringLiteral(SCREENSHOT_DIR "/notification_resting.png");
    probe.write("shot " + shot.toUtf8() + "\n");
    ASSERT_EQ(line_starting(probe, QStringLiteral("saved")), QStringLiteral("saved"));
    const QImage image(shot);
    EXPECT_EQ(image.size(), QSize(1024, 768));
    // The pop-up's panel (white fading to pale blue) is on the screen.
    const QColor top = image.pixelColor(popup.center().x(), popup.top() + 3);
    EXPECT_GE(top.red(), 250);
    EXPECT_EQ(top.blue(), 255);
    const QColor frame = image.pixelColor(popup.center().x(), popup.top());
    EXPECT_EQ(frame.red(), frame.blue());
    EXPECT_GT(frame.red(), 190);
    EXPECT_LT(frame.red(), 215);
}

TEST(X11, OffscreenPopupRestsInAWorkAreaAwayFromTheOrigin)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"windowFrameMargins": false, "screens": [{"name": "Right", "x": 300, "y": 200,
        "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    qt_test::quietThreadSanitizer(env);
    qt_test::Child probe(QStringLiteral(NOTIFICATION_PROBE), {}, env);
    probe.write("popup\n");
    const QStringList resting = line_starting(probe, QStringLiteral("resting")).split(u' ');
    ASSERT_EQ(resting.size(), 10);
    const QRect popup = rect_from(resting, 1);
    EXPECT_EQ(rect_from(resting, 6), QRect(300, 200, 1024, 768));
    EXPECT_EQ(popup.topLeft(), QPoint(300 + 1024 - popup.width() - 30, 200 + 768 - popup.height() - 10));
}

}  // namespace
