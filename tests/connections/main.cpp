// The connection tests run in a GUI application on the offscreen platform,
// in UTC and the C locale, with the runtime started in a private home that
// lives until the process ends (the settings store and the secrets of the
// tests stay there). As in the console, the translator is in use with an
// empty set from the start: once installed it stays for the process, so a
// test installing it itself would change the texts of every later one.
#include "support/fixed_environment.h"
#include "support/private_home.h"

#include "core/qtutils_translations.h"
#include "tr/bruk_tr_engine.h"

#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    test_support::fix_environment();
    // No session bus: the keyring is unreachable unless a test brings one.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const test_support::private_home home("connections-test");
    QGuiApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    QtUtils::TrEngineTranslator::get()->useEngine(bruk::tr_engine(), false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
