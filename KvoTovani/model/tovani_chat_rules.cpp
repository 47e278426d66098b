#include "model/tovani_chat_rules.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_settings_records.h"

#include <set>

namespace KvoTovani {

QList<QString> chatsToLeave(ConnectionState& state, const IntegrationSettings& settings)
{
    std::set<QString> leave;
    for (const QString& chat : std::as_const(state.mychats)) {
        if (state.anybodyInChat(chat, true))
            state.chat_had_others.insert(chat);
        else if (settings.closeChatWhenMyselfOnly && state.chat_had_others.contains(chat))
            leave.insert(chat);
    }
    if (settings.closeChatWhenNoClient) {
        for (const QString& chat : std::as_const(state.was_client_chat)) {
            QList<QString> clients;
            state.chatMembers(chat, &clients, nullptr);
            if (clients.isEmpty())
                leave.insert(chat);
        }
    }
    return QList<QString>(leave.begin(), leave.end());
}

}  // namespace KvoTovani
