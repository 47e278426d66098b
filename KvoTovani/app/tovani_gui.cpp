#include "app/tovani_gui.h"

#include "core/qtutils_instanceipc.h"
#include "core/qtutils_loginitem.h"
#include "widgets/qtutils_windows.h"

#include <QCoreApplication>

namespace KvoTovani {

Gui::Gui()
{
    setObjectName(QStringLiteral("KvoTovani::Gui"));
    setWindowTitle(QCoreApplication::applicationName());
    if (QtUtils::InstanceIPC* listener = QtUtils::instanceIPC())
        connect(listener, &QtUtils::InstanceIPC::commandReceived, this, &Gui::ipcCommand);
}

void Gui::initialSetup() {}

void Gui::showGui()
{
    QtUtils::putInFront(this);
}

void Gui::ipcCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return;
    if (arguments.first() == QLatin1String("quit"))
        userExit();
    else if (arguments.first() == QLatin1String("showGui"))
        showGui();
}

void Gui::userExit()
{
    QtUtils::runOnStartup(false, {});
    exit();
}

void Gui::exit()
{
    close();
    QCoreApplication::quit();
}

Gui* gui()
{
    static Gui* const window = new Gui;
    return window;
}

}  // namespace KvoTovani
