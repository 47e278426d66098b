// The registry's questions and message boxes, all through the installed
// UiHooks.
#include "model/tovani_connections.h"

#include "model/tovani_connection.h"
#include "model/tovani_html_bounds.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace KvoTovani {

namespace {

const QString applicationName = QStringLiteral("Kvo Tovani");

}  // namespace

void Connections::askForPassword()
{
    // The question may run a nested event loop in which another refusal
    // arrives; the call already asking rescans instead of opening a second
    // question on top of the first.
    if (m_askingForPassword)
        return;
    m_askingForPassword = true;
    QList<int> accepted;
    bool asked = true;
    while (asked) {
        asked = false;
        for (int id : connections()) {
            QPointer<Connection> connection = this->connection(id);
            if (!connection || !connection->m_ask_for_password)
                continue;
            asked = true;
            const QString text =
                QCoreApplication::translate("account password",
                                            "[]Please enter the correct username and password for server "
                                            "<_arg _T=\"server\">%1</_arg>")
                    .arg(connection->server);
            QString user = connection->user;
            QString password = connection->password;
            const bool ok = uiHooks().enterPassword(id, applicationName, text, user, password);
            if (!connection)
                continue;
            if (ok) {
                connection->user = user;
                connection->password = password;
                saveUsernameAndPassword(id);
                accepted << id;
            } else {
                terminateConnection(id);
            }
            connection->doneAskingForPassword();
        }
    }
    m_askingForPassword = false;
    for (int id : accepted)
        emit updateUsernameAndPassword(id);
}

void Connections::showDialog(int id, int kind, QString text)
{
    const QString title = QCoreApplication::translate("server", "[]Message from <_arg _T=\"connection name\">%1</_arg>")
                              .arg(niceNameForConnection(id));
    uiHooks().showMessage(id, kind, title, htmlWithinBounds(text, "Server message"));
}

}  // namespace KvoTovani
