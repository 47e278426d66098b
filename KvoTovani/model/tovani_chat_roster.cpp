#include "model/tovani_chat_roster.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_view_sort.h"

#include <algorithm>

namespace KvoTovani {

ChatRoster::ChatRoster(const ConnectionState& state) : m_state(&state)
{
    for (auto it = state.clients.cbegin(); it != state.clients.cend(); ++it)
        addClient(it.key(), it->value(QStringLiteral("chatsid")));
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

void ChatRoster::members(const QString& chat, QList<QString>* clients, QList<QString>* users) const
{
    // Sorted when asked rather than when gathered: the clients outside any
    // chat share the key "" and make the longest list, which a refresh
    // seldom asks for. The name orders break ties by id, so the order of
    // gathering does not matter. A chat list may name a supporter the model
    // no longer holds, who is in no chat.
    if (clients) {
        const QSet<QString> found = m_clients.value(chat);
        QList<QString> sorted(found.begin(), found.end());
        std::sort(sorted.begin(), sorted.end(), ClientNameLess(m_state));
        clients->append(sorted);
    }
    if (users) {
        QList<QString> sorted;
        for (const QString& user : m_state->user_chats.holders(chat)) {
            if (m_state->users.contains(user))
                sorted.append(user);
        }
        std::sort(sorted.begin(), sorted.end(), UserNameLess(m_state));
        users->append(sorted);
    }
}

}  // namespace KvoTovani
