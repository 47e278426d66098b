// The chat lifecycle on the registry: leaving chats, by the supporter and by
// rule, the ignore and new-text marks, and the chat-information page.
#include "model/tovani_connections.h"

#include "core/qtutils_strings.h"
#include "model/tovani_chat_rules.h"
#include "model/tovani_connection.h"
#include "model/tovani_links.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QDebug>

namespace KvoTovani {

// Also reached from handleChats() and from the server's "!chat-kick". The chat leaves mychats
// first and the signals come last, so their listeners find it already gone.
void Connections::leaveChat(int id, QString chat)
{
    ConnectionState* state = connection_state(id);
    // remove() reports whether the chat was there, so a repeated call stops here and sends and
    // emits nothing.
    if (!state || !state->mychats.remove(chat))
        return;
    // May be null; then the information page is skipped but the chat is still left. The
    // was_client_chat mark goes in either case, because its remove() is the first operand of the
    // condition below.
    const IntegrationSettings* settings = integrationSettings(id);
    // Opened before the chat's data goes, so the link still carries the
    // chat's notification parameters.
    if (state->was_client_chat.remove(chat) && settings && settings->chatInfoOpenAtEnd && !state->my_id.isEmpty() &&
        state->chat_supporter.value(chat) == state->my_id)
        activateChatInfoLink(id, chat);
    // Everything kept per chat goes here, or a later join of the same chat would start with the
    // old supporter, nick and marks. A new per-chat member of ConnectionState needs its line here
    // too.
    state->m_joinDeadlines.erase(chat);
    state->chat_customization.remove(chat);
    state->chat_supporter.remove(chat);
    state->chat_client_nick.remove(chat);
    state->mychat_ignored.remove(chat);
    state->chat_new_text.remove(chat);
    state->chat_http_notification.remove(chat);
    state->chat_had_others.remove(chat);
    // File ids already given out for this chat no longer lead to a path after this.
    state->m_offeredFiles.remove(chat);
    state->m_viewChanges.noteChat(chat);
    // The local part is complete by now, so a missing connection only means that the server is not
    // told.
    if (Connection* conn = connection(id))
        conn->leaveChat(chat);
    emit chatLeft(id, chat);
    emit chatEvent(id, chat);
}

void Connections::ignoreChat(int id, QString chat, bool ignore)
{
    ConnectionState* state = connection_state(id);
    if (!state || !state->mychats.contains(chat))
        return;
    if (ignore)
        state->mychat_ignored.insert(chat);
    else
        state->mychat_ignored.remove(chat);
    state->m_viewChanges.noteChat(chat);
    m_changed.emitSignal();
}

// An unknown client or one without "chatsid" yields an empty string, which joinChat() refuses.
void Connections::joinClientChat(int id, QString client)
{
    const ConnectionState* state = connection_state(id);
    if (state)
        joinChat(id, state->clients.value(client).value(QStringLiteral("chatsid")), false);
}

// The signal depends on remove() finding the mark, so looking at a chat again causes no further
// refresh.
void Connections::chatWasSeen(int id, QString chat)
{
    ConnectionState* state = connection_state(id);
    if (state && state->chat_new_text.remove(chat)) {
        state->m_viewChanges.noteChat(chat);
        m_changed.emitSignal();
    }
}

// The counterpart of chatWasSeen(). A chat that is not own gets no mark, since leaveChat() would
// not come by to clear it.
void Connections::markChatUnseen(int id, QString chat)
{
    ConnectionState* state = connection_state(id);
    if (!state || !state->mychats.contains(chat) || state->chat_new_text.contains(chat))
        return;
    state->chat_new_text.insert(chat);
    state->m_viewChanges.noteChat(chat);
    m_changed.emitSignal();
}

void Connections::handleChats()
{
    for (const int id : connections()) {
        ConnectionState* state = connection_state(id);
        const IntegrationSettings* settings = integrationSettings(id);
        if (!state || !settings)
            continue;
        // chatsToLeave() is evaluated once per connection, before the first leaveChat() changes
        // the state it judged by.
        for (const QString& chat : chatsToLeave(*state, *settings))
            leaveChat(id, chat);
    }
}

// Empty when the connection has no state, no settings or no configured link. A chat without a
// stored notification passes an empty text on to chatInfoUrl().
QString Connections::chatInfoLink(int id, const QString& chat) const
{
    const ConnectionState* state = connection_state(id);
    const IntegrationSettings* settings = integrationSettings(id);
    if (!state || !settings || settings->chatInfoLink.isEmpty())
        return {};
    return chatInfoUrl(settings->chatInfoLink, chat, state->chat_http_notification.value(chat));
}

void Connections::activateChatInfoLink(int id, const QString& chat)
{
    const QString link = chatInfoLink(id, chat);
    if (link.isEmpty())
        return;
    // The test is made on the finished link, after the chat's values have been put in, so they are
    // covered by it too.
    if (!isOpenableLink(link)) {
        qDebug() << "Chat information link not opened, only http, https and mailto links are:" << link;
        return;
    }
    uiHooks().webBrowser(link);
}

}  // namespace KvoTovani
