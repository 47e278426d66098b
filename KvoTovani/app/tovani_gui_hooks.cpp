#include "app/tovani_gui_hooks.h"

#include "app/tovani_events.h"
#include "app/tovani_gui.h"
#include "app/tovani_main.h"
#include "app/tovani_no_permission.h"
#include "app/tovani_server_boxes.h"
#include "core/qtutils_app.h"
#include "core/qtutils_links.h"
#include "core/qtutils_strings.h"
#include "model/tovani_connections.h"
#include "model/tovani_limits.h"
#include "widgets/qtutils_password.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace KvoTovani {

namespace {

// A box without parent, modal but not blocking, deleted when closed.
QMessageBox* showBox(QMessageBox::Icon icon, const QString& title, const QString& text, Qt::TextFormat format)
{
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok);
    box->setTextFormat(format);
    QtUtils::showModalDeleteOnClose(box);
    return box;
}

// A notice is kept over the main window (a window of its own, transient for
// it, which the window manager keeps above it). One said at start, before
// the main window shows, waits for it: else it would lie under it, unseen.
// Nor does it show while a modal question is open (the language, the first
// connection), which it would cover or lie under. A hidden start shows it
// after a while anyway; one shown on its own is put over the main window
// once that shows.
QMainWindow* shownMainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->isVisible())
            return main;
    }
    return nullptr;
}

void showOver(QWidget* notice, QMainWindow* main)
{
    if (main && notice->parentWidget() != main)
        notice->setParent(main, notice->windowFlags());
    notice->show();
    notice->raise();
}

// Waits, as a child of the notice, for the windows the application shows
// and hides: once no modal question is open and a main window is up, the
// notice is shown over it. Past the longest wait it shows on its own, and
// is still put over the main window when that shows.
class WaitForTheMainWindow : public QObject {
public:
    WaitForTheMainWindow(QWidget* notice, std::chrono::milliseconds longest) : QObject(notice), m_notice(notice)
    {
        qApp->installEventFilter(this);
        QTimer::singleShot(longest, this, [this] {
            m_waitedLongest = true;
            check();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !m_checkDue) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
                // Checked when the event loop comes back: the window's own
                // window is there by then, and a question opened right after
                // the main window is open too.
                m_checkDue = true;
                QMetaObject::invokeMethod(this, &WaitForTheMainWindow::check, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    void check()
    {
        m_checkDue = false;
        if (QApplication::activeModalWidget())
            return;
        if (QMainWindow* main = shownMainWindow()) {
            qApp->removeEventFilter(this);
            showOver(m_notice, main);
            deleteLater();
        } else if (m_waitedLongest && !m_notice->isVisible()) {
            showOver(m_notice, nullptr);
        }
    }

    QWidget* m_notice;
    bool m_waitedLongest = false;
    bool m_checkDue = false;
};

void showOverTheMainWindow(QWidget* notice, std::chrono::milliseconds longest)
{
    if (QMainWindow* main = shownMainWindow())
        showOver(notice, main);
    else
        new WaitForTheMainWindow(notice, longest);
}

// A notice that a limit was reached: it may come while the supporter types
// in a chat, where keys meant for the chat would close it or go nowhere. Not
// modal, shown without activating and never given the focus (a click on its
// button still closes it).
void showNotice(const QString& title, const QString& text, std::chrono::milliseconds longest)
{
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setTextFormat(Qt::RichText);
    box->setObjectName(QStringLiteral("KvoTovani::LimitNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Before the flags: a message box given a modality makes itself a
    // plain dialog again.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    QtUtils::fitInScreenWhenShown(box);
    // Over the main window, as a storage notice: shown on its own it would
    // lie under the main window at the supporter's next click there.
    showOverTheMainWindow(box, longest);
}

}  // namespace

bool GuiHooks::enterPassword(int, const QString& title, const QString& text, QString& user, QString& password)
{
    return QtUtils::enterPassword("account password", title, text, user, password, nullptr, 0);
}

bool GuiHooks::enterProxyCredentials(const char* context, const QString& title, const QString& message, QString& user,
                                     QString& password, bool* remember, int options)
{
    return QtUtils::enterPassword(context, title, message, user, password, remember, options);
}

bool GuiHooks::askQuestion(int, const QString& text)
{
    return QMessageBox::question(nullptr, QtUtils::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

bool GuiHooks::confirmTestingVersion(int, const QString& text)
{
    return QMessageBox::warning(nullptr, QtUtils::applicationName(), text, QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Ok) == QMessageBox::Ok;
}

bool GuiHooks::confirmUpgrade(int, const QString& text)
{
    return QMessageBox::question(nullptr, QtUtils::applicationName(), text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void GuiHooks::remoteDesktopFailed(int, const QString& title, const QString& text)
{
    showBox(QMessageBox::Critical, title, text, Qt::PlainText);
}

void GuiHooks::quitForRestart()
{
    // The staged quit: the registry takes every connection offline before the
    // process ends, and the restart script waits for exactly that.
    gui()->exit();
}

void GuiHooks::storageNotice(const QString& title, const QString& text)
{
    // A fault that comes and goes (a disk filled, freed and filled again)
    // says so again in the box it opened, not in one more box per turn.
    QPointer<QMessageBox>& open = m_storageNotices[title];
    if (open) {
        open->setText(text);
        open->raise();
        return;
    }
    // Said while the supporter may be typing (a chat line, a password): the
    // notice neither blocks the windows nor takes the keyboard.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    QtUtils::fitInScreen(box);
    QtUtils::fitInScreenWhenShown(box);
    showOverTheMainWindow(box, m_longestNoticeWait);
    open = box;
}

void GuiHooks::setLongestNoticeWait(std::chrono::milliseconds wait)
{
    m_longestNoticeWait = wait;
}

void GuiHooks::showMessage(int connection, int kind, const QString& title, const QString& text)
{
    if (openServerBoxes() >= protocolLimits().messageBoxes)
        new EventServerDialog(connection, kind, title, text);
    else
        showServerBox(kind, title, text);
}

void GuiHooks::limitReached(int connection, const QString& text)
{
    const QString title = QCoreApplication::translate("server", "[]Message from <_arg _T=\"connection name\">%1</_arg>")
                              .arg(connections()->niceNameForConnection(connection));
    showNotice(title, text, m_longestNoticeWait);
}

void GuiHooks::noUpdatesAvailable(const QString& title, const QString& text)
{
    showBox(QMessageBox::Information, title, text, Qt::PlainText);
}

void GuiHooks::openLink(const QString& url)
{
    QtUtils::openLink(QUrl(url));
}

void GuiHooks::webBrowser(const QString& url)
{
    KvoTovani::webBrowser(url);
}

// Each event deletes itself when it is over.
void GuiHooks::eventAutoInactive(int connection)
{
    new EventAutoInactive(connection);
}

void GuiHooks::eventClientWaiting(int connection, const QString& client)
{
    new EventClientWaiting(connection, client);
}

void GuiHooks::eventServerMessage(int connection, const QString& id, const QString& text, const QString& link)
{
    new EventServerMessage(connection, id, text, link);
}

void GuiHooks::eventChatMessage(int connection, const QString& chat, const QString& html)
{
    new EventChatMessage(connection, chat, html);
}

void GuiHooks::eventStartChat(int connection, const QString& chat, const QString& starter)
{
    new EventStartChat(connection, chat, starter);
}

void GuiHooks::eventTransferChat(int connection, const QString& chat, const QString& user)
{
    new EventTransferChat(connection, chat, user);
}

void GuiHooks::eventInvited(int connection, const QString& chat, const QString& user)
{
    new EventInvited(connection, chat, user);
}

void GuiHooks::eventWouldLikeToJoin(int connection, const QString& chat, const QString& user)
{
    new EventWouldLikeToJoin(connection, chat, user);
}

void GuiHooks::eventProgramUpdate(int connection, const QString& file, const QString& description)
{
    new EventProgramUpdate(connection, file, description);
}

void GuiHooks::chatNoPermission(int connection, const QString& chat)
{
    EventDialog::chatNoPermission(connection, chat);
}

}  // namespace KvoTovani
