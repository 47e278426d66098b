// Filling a model the way the server's data would, for the view and
// lifecycle tests: clients with their chat, users with their chats.
#pragma once

#include "model/tovani_connection_state.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace model_test {

inline void addClient(KvoTovani::ConnectionState& state, const QString& id, const QString& nick, const QString& chat,
                      const KvoTovani::ConnectionState::TextMap& more = {})
{
    KvoTovani::ConnectionState::TextMap data = more;
    data.insert(QStringLiteral("nick"), nick);
    if (!chat.isEmpty())
        data.insert(QStringLiteral("chatsid"), chat);
    state.clients.insert(id, data);
}

inline void addUser(KvoTovani::ConnectionState& state, const QString& id, const QString& nick,
                    const QList<QString>& chats = {})
{
    state.users.insert(id, {{QStringLiteral("nick"), nick}});
    state.user_chats.insert(id, KvoTovani::ConnectionState::TextSet(chats.begin(), chats.end()));
}

// Icons from files carry no name: they are told apart by their pixels.
inline QImage pixels(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage();
}

inline QImage pixels(const char* path)
{
    return pixels(QIcon(QString::fromLatin1(path)));
}

}  // namespace model_test
