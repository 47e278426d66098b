// KvoTovani::ChatRoster: who is in which chat of one model, gathered in one
// pass over its clients and users, so that a refresh showing many chats asks
// the model once instead of scanning every client and user per chat.
//
// members() answers as ConnectionState::chatMembers would have at the time
// the roster was made; a roster is made for one refresh and dropped with it,
// never kept across a change of the model. It holds a pointer to the model,
// which must outlive it. GUI thread only, like the model; nothing throws but
// allocation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

namespace KvoTovani {

class ConnectionState;

class ChatRoster {
public:
    explicit ChatRoster(const ConnectionState& state);

    // Appends to each list given: the chat's clients by name, then its users
    // by name.
    void members(const QString& chat, QList<QString>* clients, QList<QString>* users) const;

private:
    const ConnectionState* m_state;
    QHash<QString, QList<QString>> m_clients;
    QHash<QString, QList<QString>> m_users;
};

}  // namespace KvoTovani
