// Where the windows go: the display named in the environment, else Qt's
// offscreen platform for the modes that show nothing; and the normal run's
// end.
#include "app/tovani_main.h"
#include "app/tovani_main_parts.h"

#include "model/tovani_connections.h"

#include <QGuiApplication>
#include <QSettings>

#include <cstdio>
#include <unistd.h>

namespace KvoTovani {

namespace {

bool g_platformSet = false;
bool g_hasDisplay = true;

}  // namespace

void choosePlatform()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    // Qt tries the platforms in order; "offscreen" is what remains when no
    // display answers.
    const bool named = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", named ? "xcb;wayland;offscreen" : "offscreen");
    g_platformSet = true;
}

void settlePlatform()
{
    if (!g_platformSet)
        return;
    g_hasDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    // Programs started from here (the desktop's opener, the browser process)
    // choose their own platform.
    qunsetenv("QT_QPA_PLATFORM");
}

bool hasDisplay()
{
    return g_hasDisplay;
}

void endProcess()
{
    // What a failed save left unwritten, unless the file is held or locked.
    if (auto settings = settingsStoreForChange())
        settings->sync();
    std::fflush(stdout);
    std::fflush(stderr);
    // Threads of the runtime and the transport still run; destructors and
    // exit handlers would race with them, so the process ends here.
    _exit(0);
}

}  // namespace KvoTovani
