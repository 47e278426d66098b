// KvoTovani::ChatRoster: which clients are in which chat of one model,
// gathered in one pass over its clients, so that a refresh showing many
// chats asks the model once instead of scanning every client per chat. A
// chat's supporters it reads from the model's chat lists, which keep the
// holders of each chat at every change: a desk of thousands of supporters
// costs a roster nothing to make or to keep.
//
// members() answers as ConnectionState::chatMembers does. A roster made for
// one refresh is dropped with it; one kept across changes of the model (as
// a list that refreshes only what changed keeps it) stays right as long as
// every client whose chat changed is passed to updateClient. It holds a
// pointer to the model, which must outlive it. GUI thread only, like the
// model; nothing throws but allocation.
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

    // Takes the client's chat from the model again; one the model no longer
    // holds leaves its chat.
    void updateClient(const QString& client);

private:
    void addClient(const QString& client, const QString& chat);

    const ConnectionState* m_state;
    QHash<QString, QSet<QString>> m_clients;
    QHash<QString, QString> m_chatOfClient;
};

}  // namespace KvoTovani
