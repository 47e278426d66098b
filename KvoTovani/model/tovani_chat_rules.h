// The rules by which the registry leaves own chats on its own (handleChats).
//
// A chat with company (a client, or a user other than the supporter) is
// marked in `chat_had_others`. With closeChatWhenMyselfOnly, a chat that had
// company and has none now is to be left; a chat nobody else was ever in
// stays. With closeChatWhenNoClient, a client chat (known from the server's
// chat meta) without a client in it is to be left, even while other
// supporters remain.
//
// GUI thread only, like the model; nothing throws but allocation.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace KvoTovani {

class ConnectionState;
class IntegrationSettings;

// Updates the company marks and returns the chats to leave, each once, in
// ascending order.
QList<QString> chatsToLeave(ConnectionState& state, const IntegrationSettings& settings);

}  // namespace KvoTovani
