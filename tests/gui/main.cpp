// The window tests run in a widget application on the offscreen platform, in
// UTC and the C locale, with the runtime started in a private home with its
// own XDG folders (the settings store, the login item and the single-instance
// socket live there), and with the translator in use as at start-up.
#include "support/fixed_environment.h"
#include "support/private_home.h"

#include "core/qtutils_app.h"
#include "core/qtutils_translations.h"
#include "model/tovani_autotransport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QLocale>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    test_support::fix_environment();
    // No session bus: the keyring is unreachable, so nothing secret is read.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const test_support::private_home home("gui-test");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = home.path() + "/" + name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
    QApplication app(argc, argv);
    QtUtils::init();
    QCoreApplication::setOrganizationName(QStringLiteral("QUOR"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani"));
    QtUtils::setApplicationVersion(QStringLiteral("2.0.0"));
    QLocale::setDefault(QLocale::c());
    QtUtils::TrEngineTranslator::get()->useEngine(bruk::tr_engine(), false);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // An adapter still connecting when its connection was removed is
    // deleted on this thread once its attempt ends: the leak check must find
    // it freed.
    QElapsedTimer waited;
    waited.start();
    while (KvoTovani::AutoTransport::alive > 0 && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
