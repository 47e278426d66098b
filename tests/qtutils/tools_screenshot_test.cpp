// The inspector and the phone-call dialog on a private X server with a window
// manager; the screenshots stay in the build folder for a person to look at.
#include "qt_child.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace {

class ToolsScreenshot : public ::testing::TestWithParam<std::string> {};

TEST_P(ToolsScreenshot, WindowIsDrawnUnderXvfb)
{
    qt_test::XServer x;
    ASSERT_TRUE(x.startWindowManager());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)));
    const QString command = QString::fromStdString(GetParam());
    const QString shot = QStringLiteral(SCREENSHOT_DIR "/") + command + QStringLiteral(".png");
    QFile::remove(shot);
    QProcessEnvironment environment = x.environment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QStringLiteral("suppressions=" TEST_SOURCE_DIR "/qtutils/xprobe/xcb_leaks.supp"));
    qt_test::Child probe(QStringLiteral(TOOLS_PROBE), {command, shot}, environment);
    ASSERT_EQ(probe.finish(), 0);
    const QImage image(shot);
    EXPECT_EQ(image.size(), QSize(1024, 768));
    EXPECT_NE(image.pixel(200, 200), image.pixel(1023, 767));
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolsScreenshot, ::testing::Values("inspector", "phone"));

}  // namespace
