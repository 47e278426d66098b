// KvoTovani::ChatRoster: who is in which chat of one model, gathered in one
// pass over its clients and users, so that a refresh showing many chats asks
// the model once instead of scanning every client and user per chat.
//
// members() answers as ConnectionState::chatMembers would have at the time
// the roster was made. A roster made for one refresh is dropped with it; one
// kept across changes of the model (as a list that refreshes only what
// changed keeps it) stays right as long as every client and user whose chats
// changed is passed to updateClient and updateUser. It holds a pointer to the
// model, which must outlive it. GUI thread only, like the model; nothing
// throws but allocation.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace KvoTovani {

class ConnectionState;

class ChatRoster {
public:
    explicit ChatRoster(const ConnectionState& state);

    // Appends to each list given: the chat's clients by name, then its users
    // by name.
    void members(const QString& chat, QList<QString>* clients, QList<QString>* users) const;

    // Takes the client's or user's chats from the model again; one the model
    // no longer holds leaves every chat.
    void updateClient(const QString& client);
    void updateUser(const QString& user);

private:
    void addClient(const QString& client, const QString& chat);

    const ConnectionState* m_state;
    QHash<QString, QSet<QString>> m_clients;
    QHash<QString, QSet<QString>> m_users;
    QHash<QString, QString> m_chatOfClient;
    QHash<QString, QList<QString>> m_chatsOfUser;
};

}  // namespace KvoTovani
