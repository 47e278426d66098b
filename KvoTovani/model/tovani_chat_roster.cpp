#include "model/tovani_chat_roster.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_view_sort.h"

#include <algorithm>

namespace KvoTovani {

ChatRoster::ChatRoster(const ConnectionState& state) : m_state(&state)
{
    for (auto it = state.clients.cbegin(); it != state.clients.cend(); ++it)
        addClient(it.key(), it->value(QStringLiteral("chatsid")));
    for (auto it = state.user_chats.cbegin(); it != state.user_chats.cend(); ++it)
        updateUser(it.key());
}

void ChatRoster::addClient(const QString& client, const QString& chat)
{
    m_clients[chat].insert(client);
    m_chatOfClient.insert(client, chat);
}

void ChatRoster::updateClient(const QString& client)
{
    const auto before = m_chatOfClient.constFind(client);
    if (before != m_chatOfClient.cend()) {
        const auto members = m_clients.find(*before);
        members->remove(client);
        if (members->isEmpty())
            m_clients.erase(members);
        m_chatOfClient.erase(before);
    }
    const auto data = m_state->clients.constFind(client);
    if (data != m_state->clients.cend())
        addClient(client, data->value(QStringLiteral("chatsid")));
}

void ChatRoster::updateUser(const QString& user)
{
    for (const QString& chat : m_chatsOfUser.take(user)) {
        const auto members = m_users.find(chat);
        members->remove(user);
        if (members->isEmpty())
            m_users.erase(members);
    }
    const auto chats = m_state->user_chats.constFind(user);
    if (chats == m_state->user_chats.cend() || !m_state->users.contains(user))
        return;
    QList<QString>& kept = m_chatsOfUser[user];
    for (const QString& chat : *chats) {
        m_users[chat].insert(user);
        kept.append(chat);
    }
}

void ChatRoster::members(const QString& chat, QList<QString>* clients, QList<QString>* users) const
{
    // Sorted when asked rather than when gathered: the clients outside any
    // chat share the key "" and make the longest list, which a refresh
    // seldom asks for. The name orders break ties by id, so the order of
    // gathering does not matter.
    if (clients) {
        const QSet<QString> found = m_clients.value(chat);
        QList<QString> sorted(found.begin(), found.end());
        std::sort(sorted.begin(), sorted.end(), ClientNameLess(m_state));
        clients->append(sorted);
    }
    if (users) {
        const QSet<QString> found = m_users.value(chat);
        QList<QString> sorted(found.begin(), found.end());
        std::sort(sorted.begin(), sorted.end(), UserNameLess(m_state));
        users->append(sorted);
    }
}

}  // namespace KvoTovani
