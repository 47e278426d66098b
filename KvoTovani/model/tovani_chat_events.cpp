/*
 * Gathers the chats touched by one step into a set for a single notification each, and sweeps the
 * model's join deadlines from a repeating timer that emits chatEvent itself.
 */
#include "model/tovani_chat_events.h"

#include "base/bruk_time.h"
#include "model/tovani_connection_state.h"

namespace KvoTovani {

ChatEventBuffer::ChatEventBuffer(int connection) : m_connection(connection) {}

void ChatEventBuffer::add(const QString& chat)
{
    if (!chat.isEmpty())
        m_chats.insert(chat);
}

void ChatEventBuffer::addClient(const ConnectionState* state, const QString& client)
{
    // An unknown client or a missing key gives an empty string, which add() drops.
    add(state->clients.value(client).value(QStringLiteral("chatsid")));
}

void ChatEventBuffer::addUser(const ConnectionState* state, const QString& user)
{
    for (const QString& chat : state->user_chats.value(user))
        add(chat);
}

PreventAloneInChat::PreventAloneInChat(ConnectionState* state) : QTimer(state)
{
    setSingleShot(false);
    setInterval(intervalMs);
    connect(this, &QTimer::timeout, this, &PreventAloneInChat::check);
    start();
}

void PreventAloneInChat::check()
{
    auto* state = qobject_cast<ConnectionState*>(parent());
    if (!state) {
        deleteLater();
        return;
    }
    // Read once for the whole sweep; a deadline equal to it counts as reached.
    const long long now = bruk::relative_time();
    QList<QString> reached;
    for (auto it = state->m_joinDeadlines.begin(); it != state->m_joinDeadlines.end();) {
        if (now >= it->second) {
            reached.append(it->first);
            it = state->m_joinDeadlines.erase(it);
        } else {
            ++it;
        }
    }
    // Emitted after the sweep, because a directly connected slot may change m_joinDeadlines and
    // invalidate the loop's iterator.
    for (const QString& chat : reached)
        emit state->chatEvent(state->m_connectionId, chat);
}

}  // namespace KvoTovani
