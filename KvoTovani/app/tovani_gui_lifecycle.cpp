// The main window's life: the window-wide keys, closing, the single-instance
// commands, the staged shut-down and the installation check at start-up.
#include "app/tovani_gui.h"

#include "app/tovani_chats_widget.h"
#include "app/tovani_settings.h"
#include "model/tovani_connection.h"
#include "model/tovani_connections.h"
#include "model/tovani_plugins.h"

#include "base/bruk_fs.h"
#include "core/qtutils_loginitem.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QSystemTrayIcon>

#include <exception>

namespace KvoTovani {

bool Gui::globalKeyEvent(QKeyEvent* event)
{
    if (!event || !(event->modifiers() & Qt::ControlModifier))
        return false;
    auto move = [this](int how) {
        if (m_chats)
            m_chats->moveCurrentTab(how);
        return true;
    };
    switch (event->key()) {
    case Qt::Key_M:
        showMinimized();
        return true;
    case Qt::Key_W:
        if ((event->modifiers() & Qt::ShiftModifier) || !m_chats || !m_chats->tryLeaveCurrentChat())
            close();
        return true;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        return move(-2);
    case Qt::Key_End:
    case Qt::Key_PageDown:
        return move(2);
    case Qt::Key_Left:
        return move(-1);
    case Qt::Key_Right:
        return move(1);
    default:
        return false;
    }
}

void Gui::keyPressEvent(QKeyEvent* event)
{
    if (!globalKeyEvent(event))
        QMainWindow::keyPressEvent(event);
}

void Gui::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_windowChanged.emitSignal();
    // Fitted before the window was shown, the docks had the heights of the
    // layout they were saved in; once shown and laid out they give the
    // chats their room, which a chat opened later then finds.
    QTimer::singleShot(0, this, &Gui::fitDocksToHeight);
}

void Gui::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Qt gives the keys back to the control that last had them once every
    // window has heard of the change; the input must be that control by
    // then. A reconnect or a closed dialog while another program was in
    // front may have taken it from the window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_chats && m_chats->count() > 0) {
        QWidget* had = focusWidget();
        const bool chosen = had && had == m_keysChosen && had->isVisible() && had->isEnabled();
        if (!chosen)
            m_chats->focusInput(m_chats->currentIndex());
    }
    m_windowChanged.emitSignal();
}

bool Gui::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            if (widget->window() == this)
                m_keysChosen = widget;
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Gui::closeEvent(QCloseEvent* event)
{
    // The close that ends a shut-down comes from exit() itself; quitting
    // again from here would only remove the login item a second time.
    if (m_tray)
        hide();
    else if (!connections()->shuttingDown())
        userExit();
    event->accept();
}

void Gui::ipcCommand(QStringList arguments)
{
    if (arguments.isEmpty())
        return;
    if (arguments.first() == QLatin1String("quit"))
        userExit();
    else if (arguments.first() == QLatin1String("showGui"))
        QtUtils::putInFront(this);
}

void Gui::userExit()
{
    QtUtils::runOnStartup(false, {});
    exit();
}

void Gui::exit()
{
    Connections* registry = connections();
    if (!registry->shuttingDown()) {
        setEnabled(false);
        registry->shutDown();
        m_exitTimer = new QTimer(this);
        connect(m_exitTimer, &QTimer::timeout, this, &Gui::exit);
        m_exitTimer->start(100);
        if (m_tray)
            m_tray->hide();
        QTimer::singleShot(2000, this, &Gui::showGui);
    }
    if (!registry->shutDownComplete())
        return;
    // A shut-down that another part of the console began has no timer here.
    if (m_exitTimer)
        m_exitTimer->stop();
    shutdownPlugins();
    close();
    QCoreApplication::quit();
}

void Gui::initialSetup()
{
    QString address;
    QFile file(QStringLiteral("address.txt"));
    if (file.open(QIODevice::ReadOnly))
        address = QString::fromUtf8(file.readAll());
    else
        qDebug() << "Could not read address.txt, installation not done properly?";

    auto openNewConnection = [this](const QString& server) {
        QtUtils::putInFront(this);
        auto* settings = new Settings(this);
        QtUtils::showModalDeleteOnClose(settings);
        settings->newConnection(server);
    };

    QString key;
    if (!address.isEmpty()) {
        try {
            const std::string exe = bruk::get_exe_path();
            key = QStringLiteral("address[%1] exe[mtime=%2|size=%3]")
                      .arg(address)
                      .arg(bruk::file_mtime(exe))
                      .arg(bruk::filesize(exe));
        } catch (const std::exception& error) {
            qDebug() << "Installation check skipped:" << error.what();
        }
    }
    Connections* registry = connections();
    auto settings = settingsStore();
    if (!key.isEmpty() && settings->value(QStringLiteral("initialSetupAlready")).toString() != key) {
        if (auto change = settingsStoreForChange())
            change->setValue(QStringLiteral("initialSetupAlready"), key);
        // A line end or blank around either side does not make another server.
        for (int id : registry->connections()) {
            const Connection* connection = registry->connection(id);
            if (connection && connection->server.trimmed() == address.trimmed())
                return;
        }
        openNewConnection(address);
        return;
    }
    if (registry->connections().isEmpty())
        openNewConnection(address);
}

}  // namespace KvoTovani
