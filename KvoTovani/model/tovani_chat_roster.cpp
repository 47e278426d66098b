#include "model/tovani_chat_roster.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_view_sort.h"

#include <algorithm>

namespace KvoTovani {

ChatRoster::ChatRoster(const ConnectionState& state) : m_state(&state)
{
    for (auto it = state.clients.cbegin(); it != state.clients.cend(); ++it)
        m_clients[it->value(QStringLiteral("chatsid"))].append(it.key());
    for (auto it = state.user_chats.cbegin(); it != state.user_chats.cend(); ++it) {
        if (!state.users.contains(it.key()))
            continue;
        for (const QString& chat : *it)
            m_users[chat].append(it.key());
    }
}

void ChatRoster::members(const QString& chat, QList<QString>* clients, QList<QString>* users) const
{
    // Sorted when asked rather than when gathered: the clients outside any
    // chat share the key "" and make the longest list, which a refresh
    // seldom asks for. The name orders break ties by id, so the order of
    // gathering does not matter.
    if (clients) {
        QList<QString> found = m_clients.value(chat);
        std::sort(found.begin(), found.end(), ClientNameLess(m_state));
        clients->append(found);
    }
    if (users) {
        QList<QString> found = m_users.value(chat);
        std::sort(found.begin(), found.end(), UserNameLess(m_state));
        users->append(found);
    }
}

}  // namespace KvoTovani
