// Helpers of the list and details tests: a supporter model filled the way a
// server would list it, and a tree dump by texts and key roles.
#pragma once

#include "gui_fixture.h"

#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace gui_test {

// Every row under parent, depth first, one line each: the indented display
// text, then each of the roles 32 to 36 present as " ROLE=VALUE".
inline QStringList dumpTree(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0)
{
    QStringList lines;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString line = QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        for (int role = 32; role <= 36; ++role) {
            const QVariant value = index.data(role);
            if (value.isValid())
                line += QStringLiteral(" %1=%2").arg(role).arg(value.toString());
        }
        lines << line;
        lines << dumpTree(model, index, depth + 1);
    }
    return lines;
}

// Adds supporter `id` named `nick` with a status word to the seam's model.
inline void addSupporter(connections_test::SeamConnection& seam, const QString& id, const QString& nick,
                         const QString& status, const QStringList& filters = {})
{
    KvoTovani::LineMap user = seam.state->users.value(id);
    user[QStringLiteral("nick")] = nick;
    user[QStringLiteral("status")] = status;
    seam.state->users.insert(id, user);
    if (!filters.isEmpty())
        seam.state->user_filters.insert(
            id, seam.state->user_filters.value(id) + QSet<QString>(filters.begin(), filters.end()));
}

// A client `id` called `nick` in chat `chat`, which supporter `user` (when
// given) is in.
inline void addClient(connections_test::SeamConnection& seam, const QString& id, const QString& nick,
                      const QString& chat, const QString& user = {})
{
    KvoTovani::LineMap client = seam.state->clients.value(id);
    client[QStringLiteral("nick")] = nick;
    client[QStringLiteral("chatsid")] = chat;
    seam.state->clients.insert(id, client);
    if (!user.isEmpty())
        seam.state->user_chats.addChat(user, chat);
}

// Dispatches the lines as one batch from the server of connection `id`.
inline void feedBatch(int id, const QStringList& lines)
{
    QByteArray payload;
    for (const QString& line : lines)
        payload += KvoTovani::encodeLine(line);
    payload.chop(2);
    KvoTovani::Connections* registry = KvoTovani::connections();
    KvoTovani::processPayload(
        payload, [] { return true; },
        [registry, id](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
            return registry->handle_protocol(id, registry->connection(id), registry->connection_state(id), command,
                                             cursor, end);
        });
}

}  // namespace gui_test
