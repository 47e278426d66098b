// The protocol dispatcher and the chat lifecycle, in the form the registry
// needs until they are built: every command is skipped, and a chat is left
// by removing it from the own chats and telling the server.
#include "model/tovani_connections.h"

#include "model/tovani_connection.h"

#include <QtCore/QDebug>

namespace KvoTovani {

bool Connections::handle_protocol(int, Connection*, ConnectionState*, const QString& command, LineCursor&, LineCursor)
{
    qDebug() << "Command not handled:" << command;
    return false;
}

bool Connections::valid_chat_message(Connection* conn, const QString& chat)
{
    for (const auto& [id, connection] : m_connections) {
        if (connection == conn) {
            const ConnectionState* state = connection_state(id);
            if (state && state->mychats.contains(chat))
                return true;
        }
    }
    if (conn)
        conn->leaveChat(chat);
    return false;
}

void Connections::leaveChat(int id, QString chat)
{
    ConnectionState* state = ownChatState(id, chat);
    Connection* connection = this->connection(id);
    if (!state || !connection)
        return;
    state->mychats.remove(chat);
    state->mychat_ignored.remove(chat);
    state->m_joinDeadlines.erase(chat);
    connection->leaveChat(chat);
    emit chatLeft(id, chat);
    emit chatEvent(id, chat);
}

void Connections::ignoreChat(int id, QString chat, bool ignore)
{
    ConnectionState* state = ownChatState(id, chat);
    if (!state)
        return;
    if (ignore)
        state->mychat_ignored.insert(chat);
    else
        state->mychat_ignored.remove(chat);
    m_changed.emitSignal();
}

void Connections::joinClientChat(int id, QString client)
{
    const ConnectionState* state = connection_state(id);
    if (state)
        joinChat(id, state->clients.value(client).value(QStringLiteral("chatsid")), false);
}

void Connections::chatWasSeen(int id, QString chat)
{
    ConnectionState* state = connection_state(id);
    if (state && state->chat_new_text.remove(chat))
        m_changed.emitSignal();
}

void Connections::handleChats() {}

QString Connections::niceNameForConnection(int id) const
{
    const Connection* connection = this->connection(id);
    if (!connection)
        return {};
    if (!connection->description.isEmpty())
        return connection->description;
    return QStringLiteral("%1@%2").arg(connection->user, connection->server);
}

}  // namespace KvoTovani
