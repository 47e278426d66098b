/*
 * Puts the question in a message box and withdraws it when it is moot. Two paths leave the
 * constructor: a button leads to answered(), and each change of the connections leads to
 * recheck(). The box keeps only the connection number and the chat, and looks the state up afresh
 * each time, so it holds no pointer to a connection that may go.
 */
#include "app/tovani_no_permission.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include "core/qtutils_app.h"
#include "widgets/qtutils_windows.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

namespace KvoTovani {

ChatNoPermission::ChatNoPermission(int connection, const QString& chat) : m_connection(connection), m_chat(chat)
{
    // Message boxes here show no title of their own.
    setWindowTitle(QtUtils::applicationName());
    QString title;
    // For an unknown connection the title stays empty; the box still opens, until recheck()
    // removes it.
    if (const ConnectionState* state = connections()->connection_state(connection))
        state->getChatData("KvoTovani::ChatNoPermission", chat, title, nullptr, nullptr, nullptr);
    setTextFormat(Qt::RichText);
    // The title comes from a server or a visitor.
    setText(QCoreApplication::translate("join chat permission",
                                        "[output=html]You are not allowed to join chat \"<_arg _T=\"chat "
                                        "name\">%1</_arg>\".<br/>Would you like to ask for permission?")
                .arg(title.toHtmlEscaped()));
    setIcon(QMessageBox::Question);
    setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    setDefaultButton(QMessageBox::Yes);
    // The box closes itself after a button; only the answer is ours.
    connect(this, &QMessageBox::buttonClicked, this, &ChatNoPermission::answered);
    QtUtils::showModalDeleteOnClose(this);
    connect(&connections()->m_changed, &QtUtils::ThrottledSignal::signal, this, &ChatNoPermission::recheck);
    // The signal tells only of later changes; this first check, run from the event loop, catches a
    // question that was already moot on opening.
    QTimer::singleShot(0, this, &ChatNoPermission::recheck);
}

void ChatNoPermission::answered(QAbstractButton* button)
{
    if (standardButton(button) == QMessageBox::Yes)
        connections()->askForJoinPermission(m_connection, m_chat);
}

void ChatNoPermission::recheck()
{
    Connections* registry = connections();
    const ConnectionState* state = registry->connection_state(m_connection);
    // The null test must come first, as the next one reads the state. deleteLater() because this
    // runs as a slot, and calling it twice does no harm.
    if (!state || state->mychats.contains(m_chat) || !registry->loggedIn(m_connection))
        deleteLater();
}

namespace EventDialog {

void chatNoPermission(int connection, const QString& chat)
{
    new ChatNoPermission(connection, chat);
}

}  // namespace EventDialog

}  // namespace KvoTovani
