// The registry's slots for the outgoing commands: each checks the chat where
// the command asks for it and forwards to the connection's sender.
#include "model/tovani_connections.h"

#include "base/bruk_rand.h"
#include "base/bruk_time.h"
#include "model/tovani_connection.h"

#include <QtCore/QFileInfo>

namespace KvoTovani {

namespace {

// Added to bruk::relative_time() when a chat is joined: with the clock at 100000 the stored
// deadline is 107000.
constexpr long long joinGraceMs = 7000;
// Chats joined again after a login get the longer period, since a whole set of them may be asked
// for at once.
constexpr long long rejoinGraceMs = 30000;

}  // namespace

// Null stands for two cases, an id without state and a chat outside mychats, so one null test in
// the caller covers both.
ConnectionState* Connections::ownChatState(int id, const QString& chat) const
{
    ConnectionState* state = connection_state(id);
    return state && state->mychats.contains(chat) ? state : nullptr;
}

// The state check comes first, so a chat that is not in mychats gives null even when the
// connection itself exists.
Connection* Connections::ownChatConnection(int id, const QString& chat) const
{
    return ownChatState(id, chat) ? connection(id) : nullptr;
}

// The local path is kept in m_offeredFiles under a random id, and the connection is handed that id
// with the bare file name and the size, not the path.
void Connections::sendFile(int id, QString chat, QString path)
{
    Connection* connection = ownChatConnection(id, chat);
    const QFileInfo file(path);
    // isFile() is false for a directory as well as for a path that does not exist, so neither gets
    // an id.
    if (!connection || !file.isFile())
        return;
    // Not null here: ownChatConnection() has just found this state for the same id.
    ConnectionState* state = connection_state(id);
    QString fileId;
    // Draws again until the id is unused in this chat. The ids are unique per chat, so two chats
    // may hold the same one. value() is used for the test because, unlike operator[], it adds no
    // entry for a chat without offers.
    do {
        fileId = QString::number(bruk::rand());
    } while (state->m_offeredFiles.value(chat).contains(fileId));
    // Stored before the send, so the path can be found as soon as the id has gone out.
    state->m_offeredFiles[chat][fileId] = path;
    connection->sendFile(chat, fileId, file.fileName(), file.size());
}

void Connections::receiveFile(int id, QString chat)
{
    if (Connection* connection = ownChatConnection(id, chat))
        connection->receiveFile(chat);
}

void Connections::iAmTyping(int id, QString chat, QString text, bool typing)
{
    if (Connection* connection = ownChatConnection(id, chat))
        connection->iAmTyping(chat, text, typing);
}

// No check against mychats, unlike the typing and line commands: the call is forwarded for any
// chat as long as the connection exists.
void Connections::takeChat(int id, QString chat)
{
    if (Connection* connection = this->connection(id))
        connection->takeChat(chat);
}

void Connections::transferChat(int id, QString chat, QString target)
{
    if (Connection* connection = this->connection(id))
        connection->transferChat(chat, target);
}

void Connections::closeClient(int id, QString client)
{
    if (Connection* connection = this->connection(id))
        connection->closeClient(client);
}

void Connections::deleteChat(int id, QString chat)
{
    if (Connection* connection = this->connection(id))
        connection->deleteChat(chat);
}

// The reverse of the usual check: the request goes out for a chat that is not in mychats, as there
// is nothing to ask for once it is joined.
void Connections::askForJoinPermission(int id, QString chat)
{
    Connection* connection = this->connection(id);
    const ConnectionState* state = connection_state(id);
    if (connection && state && !state->mychats.contains(chat))
        connection->askForJoinPermission(chat);
}

void Connections::deleteMessage(int id, QString message)
{
    if (Connection* connection = this->connection(id))
        connection->deleteMessage(message);
}

// The chat is entered into mychats at once, without waiting for an answer from the server. The
// command goes out after that, and the signals come last.
void Connections::joinChat(int id, QString chat, bool take)
{
    Connection* connection = this->connection(id);
    ConnectionState* state = connection_state(id);
    if (chat.isEmpty() || !connection || !state)
        return;
    // A second join adds nothing and leaves the deadline alone. The wish to take the chat still
    // counts, so it goes out as a plain takeChat().
    if (state->mychats.contains(chat)) {
        emit chatJoinedAlready(id, chat);
        if (take)
            connection->takeChat(chat);
        return;
    }
    // From here on valid_chat_message() accepts lines for this chat; without the entry they would
    // be answered with a leave.
    state->mychats.insert(chat);
    state->m_joinDeadlines[chat] = bruk::relative_time() + joinGraceMs;
    if (take)
        connection->joinTakeChat(chat);
    else
        connection->joinChat(chat);
    emit chatJoined(id, chat);
    emit chatEvent(id, chat);
}

// Used by the handler of "!clear" for chats that are already in mychats. That is why it emits
// chatEvent but not chatJoined: for the listeners the chat was never left.
void Connections::rejoinChat_(int id, QString chat)
{
    ConnectionState* state = ownChatState(id, chat);
    Connection* connection = this->connection(id);
    if (!state || !connection)
        return;
    // Replaces whatever deadline the chat had from its first join.
    state->m_joinDeadlines[chat] = bruk::relative_time() + rejoinGraceMs;
    connection->joinChat(chat);
    emit chatEvent(id, chat);
}

void Connections::startProgramLink(int id, QString chat, QMap<QString, QString> parameters, QString type)
{
    if (Connection* connection = ownChatConnection(id, chat))
        connection->startProgramLink(chat, parameters, type);
}

void Connections::sendChatLine(int id, QString chat, QString text)
{
    if (Connection* connection = ownChatConnection(id, chat))
        connection->sendChatLine(chat, text);
}

void Connections::sendChatComment(int id, QString chat, QString text)
{
    if (Connection* connection = ownChatConnection(id, chat))
        connection->sendChatComment(chat, text);
}

void Connections::startChatWithUser(int id, QString user)
{
    if (Connection* connection = this->connection(id))
        connection->startChatWithUser(user);
}

void Connections::inviteUserToChat(int id, QString user, QString chat)
{
    if (Connection* connection = this->connection(id))
        connection->inviteUserToChat(user, chat);
}

void Connections::updateCanned(int id, QString cannedId, QMap<QString, QString> record)
{
    if (Connection* connection = this->connection(id))
        connection->updateCanned(cannedId, record);
}

void Connections::removeCanned(int id, QString cannedId)
{
    if (Connection* connection = this->connection(id))
        connection->removeCanned(cannedId);
}

}  // namespace KvoTovani
