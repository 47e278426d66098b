// The connection tests run in a GUI application on the offscreen platform,
// in UTC and the C locale, with the runtime started in a private home that
// lives until the process ends (the settings store and the secrets of the
// tests stay there).
#include "support/private_home.h"

#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No session bus: the keyring is unreachable unless a test brings one.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const test_support::private_home home("connections-test");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
