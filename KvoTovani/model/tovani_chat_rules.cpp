#include "model/tovani_chat_rules.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_settings_records.h"

#include <set>

namespace KvoTovani {

QList<QString> chatsToLeave(ConnectionState& state, const IntegrationSettings& settings)
{
    // One pass over the clients for all chats: a refresh must not scan every
    // client once per own chat. The supporters of each own chat are looked
    // up, not found by a pass over every supporter.
    const auto watched = [&](const QString& chat) {
        return state.mychats.contains(chat) || state.was_client_chat.contains(chat);
    };
    QSet<QString> withClient;
    for (const ConnectionState::TextMap& data : std::as_const(state.clients)) {
        const QString chat = data.value(QStringLiteral("chatsid"));
        if (watched(chat))
            withClient.insert(chat);
    }
    QSet<QString> withOthers = withClient;
    for (const QString& chat : std::as_const(state.mychats)) {
        for (const QString& user : state.user_chats.holders(chat)) {
            if (user != state.my_id && state.users.contains(user)) {
                withOthers.insert(chat);
                break;
            }
        }
    }

    std::set<QString> leave;
    for (const QString& chat : std::as_const(state.mychats)) {
        if (withOthers.contains(chat))
            state.chat_had_others.insert(chat);
        else if (settings.closeChatWhenMyselfOnly && state.chat_had_others.contains(chat))
            leave.insert(chat);
    }
    if (settings.closeChatWhenNoClient) {
        for (const QString& chat : std::as_const(state.was_client_chat)) {
            if (!withClient.contains(chat))
                leave.insert(chat);
        }
    }
    return QList<QString>(leave.begin(), leave.end());
}

}  // namespace KvoTovani
