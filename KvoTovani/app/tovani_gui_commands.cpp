// The supporter's commands from the main window's actions. A command that
// needs a focused chat, a selection or a connection's model does nothing
// without it.
#include "app/tovani_gui.h"

#include "app/tovani_about.h"
#include "app/tovani_chat_dump.h"
#include "app/tovani_chats_widget.h"
#include "app/tovani_docks.h"
#include "app/tovani_help_link.h"
#include "app/tovani_main.h"
#include "app/tovani_phone.h"
#include "app/tovani_select.h"
#include "app/tovani_settings.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "base/bruk_fs.h"
#include "base/bruk_process.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QFileDialog>

namespace KvoTovani {

// The number is cast without a range check, so callers must pass a value of
// ConnectionState::Status; the window's own actions send 0 to 3.
void Gui::setStatus(int status)
{
    connections()->setStatus(static_cast<ConnectionState::Status>(status));
}

// Works on the selection in the lists, not on the focused chat tab. The type of the selected item
// decides how the id is read: as a supporter to start a chat with, a client whose chat to join, or
// an open chat.
void Gui::actionChat()
{
    Select::Type type = Select::Type::Supporter;
    int connection = -1;
    QString id;
    if (!select()->getSelection(type, connection, id))
        return;
    switch (type) {
    case Select::Type::Supporter:
        connections()->startChatWithUser(connection, id);
        break;
    case Select::Type::Client:
        connections()->joinClientChat(connection, id);
        break;
    case Select::Type::OpenChat:
        connections()->joinChat(connection, id, false);
        break;
    // A past chat is over and cannot be joined; the case is listed so that the switch names it on
    // purpose.
    case Select::Type::PastChat:
        break;
    }
}

// The supporter's id comes from the data of the menu entry, while the chat is the one focused when
// the entry is chosen. The starting values of connection and chat are used only after
// focusedChat() has returned true.
void Gui::actionInviteUser(QAction* action)
{
    int connection = -1;
    QString chat;
    if (action && focusedChat(connection, chat))
        connections()->inviteUserToChat(connection, action->data().toString(), chat);
}

// The flag is the new ticked state that QAction::triggered passes on, so one action both starts
// and ends the ignoring.
void Gui::actionIgnoreChat(bool on)
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        connections()->ignoreChat(connection, chat, on);
}

void Gui::actionRemoteDesktop()
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        connections()->remoteDesktop(connection, chat);
}

void Gui::actionChatInfo()
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        connections()->activateChatInfoLink(connection, chat);
}

void Gui::actionClientHistory(int range)
{
    int connection = -1;
    QString chat;
    ChatHistoryWidget* history = getChatHistoryWidget();
    // The conditions run from left to right: the history is asked for only with a focused chat,
    // and its dock comes to the front only if chatHistory() returns true. A history widget that is
    // not null also means that the dock exists.
    if (history && focusedChat(connection, chat) && history->chatHistory(connection, chat, range))
        m_chatHistoryDock->raise();
}

void Gui::actionReceiveFile()
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        connections()->receiveFile(connection, chat);
}

// The file dialog comes first and the focused chat is looked up once it has closed. Cancelling
// ends the command before anything is stored or sent.
void Gui::actionSendFile()
{
    auto settings = settingsStore();
    QString folder = settings->value(QStringLiteral("lastSendFileDir")).toString();
    if (folder.isEmpty())
        folder = QString::fromStdString(bruk::desktop_dir());
    const QString file = QFileDialog::getOpenFileName(
        this, QCoreApplication::translate("send file - select", "Select the file to be sent"), folder,
        QCoreApplication::translate("send file - select", "All files") + QStringLiteral(" (*)"));
    if (file.isEmpty())
        return;
    // Remembers the folder, not the file: after /data/docs/a.pdf the next dialog opens in
    // /data/docs. If the settings cannot be opened for change, only this is skipped and the file
    // is still sent.
    if (auto change = settingsStoreForChange())
        change->setValue(QStringLiteral("lastSendFileDir"), QFileInfo(file).absolutePath());
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        connections()->sendFile(connection, chat, file);
}

void Gui::actionSaveChat()
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        saveChatToDisk(connection, chat);
}

void Gui::actionSendByEmail()
{
    int connection = -1;
    QString chat;
    if (focusedChat(connection, chat))
        sendChatByEmail(connection, chat);
}

void Gui::actionPhone()
{
    phoneCaller()->callSelection(true);
}

// One null check covers both a missing focused chat and a connection without a model. On false the
// two strings are left as they were.
bool Gui::focusedInviteLink(QString& link, QString& intranetLink) const
{
    int connection = -1;
    QString chat;
    const ConnectionState* state =
        focusedChat(connection, chat) ? connections()->connection_state(connection) : nullptr;
    if (!state)
        return false;
    state->getInviteLink(chat, link, intranetLink);
    return true;
}

void Gui::actionInviteClipboard()
{
    QString link;
    QString intranetLink;
    // Only the general link is copied; the intranet link is fetched with it but not used here.
    if (focusedInviteLink(link, intranetLink))
        QGuiApplication::clipboard()->setText(link);
}

void Gui::actionInviteByEmail()
{
    QString link;
    QString intranetLink;
    if (!focusedInviteLink(link, intranetLink))
        return;
    const char* context = "e-mail chat invitation";
    // The intranet sentence appears only when there is such a link. Both links go into one arg()
    // call, which replaces the markers in a single pass: with two chained calls, a "%2F" inside
    // the first link would be taken for the marker %2.
    const QString body = intranetLink.isEmpty()
        ? QCoreApplication::translate(context, "[]Click here to join the live chat: <_arg _T=\"link\">%1</_arg>",
                                      "e-mail body")
              .arg(link)
        : QCoreApplication::translate(context,
                                      "[]Click here to join the live chat: <_arg _T=\"link\">%1</_arg><br/>Click "
                                      "here if you are in intranet: <_arg _T=\"intranet link\">%2</_arg>",
                                      "e-mail body")
              .arg(link, intranetLink);
    const QString subject = QCoreApplication::translate(context, "Live chat invitation", "e-mail subject");
    // Qt does not support exceptions leaving a slot, so whatever the call throws ends here.
    try {
        bruk::send_email(std::string(), subject.toStdString(), body.toStdString());
    } catch (...) {
        // The mail program is the desktop's; its absence is not this window's failure.
        qDebug() << "Could not hand over the invitation e-mail";
    }
}

// The object name of the entry, not its visible text, identifies the language.
void Gui::changeLanguage(QAction* action)
{
    if (!action)
        return;
    setLanguage(action->objectName());
}

void Gui::showAbout()
{
    QtUtils::showModalDeleteOnClose(new About(this));
}

void Gui::showSettings()
{
    QtUtils::showModalDeleteOnClose(new Settings(this));
}

void Gui::showHelp()
{
    try {
        bruk::generic_open(help_link);
    } catch (...) {
        // The help page is a convenience; a missing opener changes nothing here.
        qDebug() << "Could not open the help page";
    }
}

void Gui::showGui()
{
    QtUtils::putInFront(this);
}

}  // namespace KvoTovani
