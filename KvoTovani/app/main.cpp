// kvotovani: the supporter's console. What the arguments select is
// KvoTovani::main's business; this only brings up the application object.
#include "app/tovani_main.h"

#include "core/qtutils_app.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_freed_memory.h"
#include "widgets/qtutils_debugwindow.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    KvoTovani::configureAllocator();
    KvoTovani::choosePlatform();
    QApplication app(argc, argv);
    KvoTovani::settlePlatform();
    QtUtils::init();
    QtUtils::enableDebugWindow();
    QCoreApplication::setOrganizationName(QStringLiteral("QUOR"));
    QCoreApplication::setApplicationName(QStringLiteral("Kvo Tovani"));
    QtUtils::setApplicationVersion(QString::fromLatin1(KvoTovani::app_version));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovani_icons/tovani_128x128.png")));
    return KvoTovani::main(QCoreApplication::arguments());
}
