// The main window's refresh: from the registry, the global selection and the
// focused chat tab to the enabled, visible and ticked states of its actions.
#include "app/tovani_gui.h"

#include "ui_tovani_gui.h"

#include "app/tovani_chats_widget.h"
#include "app/tovani_phone.h"
#include "app/tovani_select.h"
#include "app/tovani_supporter_menu.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_icons.h"

#include "core/qtutils_strings.h"

#include <QtCore/QVariant>
#include <QtGui/QIcon>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolButton>

namespace KvoTovani {

// Returns false without touching either argument while there is no chats widget, so callers set
// both to a known value first.
bool Gui::focusedChat(int& connection, QString& chat) const
{
    return m_chats && m_chats->getFocusedChat(connection, chat);
}

// Works every state out afresh from the registry, the selection and the focused tab, and keeps
// nothing from an earlier run, so the order of calls does not matter.
void Gui::refresh()
{
    Connections* registry = connections();
    const QList<int> ids = registry->connections();
    m_statusMenuEntry->setVisible(ids.size() > 1);

    const ConnectionState::Status status = registry->status();
    const QIcon icon = ConnectionState::iconForStatus(status);
    m_statusButton->setIcon(icon);
    m_globalMenu->setIcon(icon);
    // A status other than these four leaves all four unticked. setChecked emits toggled but not
    // triggered, so ticking here does not act as a user's choice.
    m_ui->action_Available->setChecked(status == ConnectionState::Status::Available);
    m_ui->action_Busy->setChecked(status == ConnectionState::Status::Busy);
    m_ui->action_Unavailable->setChecked(status == ConnectionState::Status::Invisible);
    m_ui->action_Offline->setChecked(status == ConnectionState::Status::Offline);

    Select::Type type = Select::Type::Supporter;
    int selectedConnection = -1;
    QString selected;
    // The type is looked at only once getSelection has succeeded; until then it holds just its
    // starting value. A selected past chat cannot start a new one.
    const bool canStart = select()->getSelection(type, selectedConnection, selected) && type != Select::Type::PastChat;
    m_ui->action_Start_chat->setEnabled(canStart);

    int connection = -1;
    QString chat;
    const bool focused = focusedChat(connection, chat);
    // Null without a focused chat, and tested again below before use, which leaves the ignore tick
    // cleared.
    const ConnectionState* state = focused ? registry->connection_state(connection) : nullptr;
    m_ui->action_Ignore_chat->setEnabled(focused);
    m_ui->action_Ignore_chat->setChecked(state && state->mychat_ignored.contains(chat));
    m_ui->actionSave_the_chat->setEnabled(focused);
    m_ui->actionSend_the_chat_by_email->setEnabled(focused);
    // Either use is enough: with a supporter selected and no chat focused, this button is enabled
    // while the invite button is not.
    m_chatButton->setEnabled(canStart || focused);
    m_inviteButton->setEnabled(focused);
    m_clientHistoryButton->setEnabled(focused);
    m_filesButton->setEnabled(focused);
    m_ui->action_Remote_desktop->setVisible(registry->rivetAvailable());
    // The && keeps the placeholder connection -1 from being asked about when no chat is focused.
    m_ui->action_Remote_desktop->setEnabled(focused && registry->rivetAvailable(connection));
    m_ui->actionChat_info->setVisible(registry->chatInfoAvailable());
    m_ui->actionChat_info->setEnabled(focused && registry->chatInfoAvailable(connection));
    m_ui->action_Call->setVisible(PhoneCaller::callsSupported());
    m_ui->action_Call->setEnabled(phoneCaller()->canCall());

    QStringList downloads;
    for (int id : ids) {
        if (const Connection* each = registry->connection(id))
            downloads += each->downloads();
    }
    // Lists of "a", "b" and "c" show as "a, b, c"; with no downloads the empty text clears the
    // bar.
    statusBar()->showMessage(downloads.join(QStringLiteral(", ")));
    refreshTrayIcon();
}

void Gui::fillInviteMenu()
{
    // Emptied first, or entries would pile up at each filling; without a focused chat the menu
    // stays empty.
    m_inviteMenu->clear();
    int connection = -1;
    QString chat;
    const ConnectionState* state =
        focusedChat(connection, chat) ? connections()->connection_state(connection) : nullptr;
    if (state)
        fillSupporterMenu(m_inviteMenu, *state, true);
}

}  // namespace KvoTovani
