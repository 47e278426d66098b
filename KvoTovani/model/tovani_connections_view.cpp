// The registry's view queries: connection names and rows, client rows,
// waiting clients across connections, chat-history names and custom client
// fields.
#include "model/tovani_connections.h"

#include "base/bruk_cgi.h"
#include "core/qtutils_strings.h"
#include "model/tovani_client_row.h"
#include "model/tovani_connection.h"
#include "model/tovani_icons.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_view_sort.h"

#include <QtGui/QIcon>

#include <vector>

namespace KvoTovani {

// A description wins over the built name; without one, user kim on server desk gives kim@desk. An
// unknown id gives an empty string.
QString Connections::niceNameForConnection(int id) const
{
    const Connection* conn = connection(id);
    if (!conn)
        return {};
    if (!conn->description.isEmpty())
        return conn->description;
    return QStringLiteral("%1@%2").arg(conn->user, conn->server);
}

// The chat's entry in chat_client_nick comes first, then the name of its first member user, and
// only that second case sets isUser. An unknown connection and a chat with neither both give an
// empty string.
QString Connections::chatHistoryName(int id, const QString& chat, bool* isUser) const
{
    if (isUser)
        *isUser = false;
    const ConnectionState* state = connection_state(id);
    if (!state)
        return {};
    const QString nick = state->chat_client_nick.value(chat);
    if (!nick.isEmpty())
        return nick;
    QList<QString> users;
    state->chatMembers(chat, nullptr, &users);
    if (users.isEmpty())
        return {};
    if (isUser)
        *isUser = true;
    return state->userName(users.first());
}

// The list is input as well as output: the clients passed in are kept and those of each connection
// that has a state join them, so 2 given and 3 held make 5 entries to sort.
void Connections::getClientsSortedByTime(QList<ConnectionClient>& out) const
{
    std::vector<TimedClient> timed;
    for (const ConnectionClient& given : std::as_const(out))
        timed.push_back(timedClient(connection_state(given.connection), given));
    for (const int id : connections()) {
        if (const ConnectionState* state = connection_state(id)) {
            for (auto it = state->clients.cbegin(); it != state->clients.cend(); ++it)
                timed.push_back({clientStartTime(*it), {id, it.key()}});
        }
    }
    sortTimed(timed);
    out.clear();
    out.reserve(static_cast<qsizetype>(timed.size()));
    for (TimedClient& each : timed)
        out.append(std::move(each.client));
}

bool Connections::getClientData(const char* context, int id, const QString& client, QString* text, QString* tooltip,
                                QIcon* icon, QFont* font) const
{
    // Without a state the outputs are not written, so the caller must look at the result before
    // using them.
    const ConnectionState* state = connection_state(id);
    if (!state)
        return false;
    const IntegrationSettings* settings = integrationSettings(id);
    clientRowData(context, *state, settings && settings->notifySecondary, client, text, tooltip, icon, font);
    return true;
}

void Connections::connectionData(const char* context, int id, QString* text, QIcon* icon) const
{
    const QString name = niceNameForConnection(id);
    // A connection being processed shows its bare name and the gear; its status is not worked out
    // at all.
    if (connectionProcessing(id)) {
        if (text)
            *text = name;
        if (icon)
            *icon = rowIcon(":/tovani_icons/gear.png");
        return;
    }
    const ConnectionState::Status effective = effectiveStatus(id, nullptr);
    if (text)
        *text = QStringLiteral("%1 (%2)").arg(name, ConnectionState::statusToNiceString(context, effective));
    if (icon)
        *icon = rowIcon(effective == ConnectionState::Status::Offline ? ":/tovani_icons/offline.png"
                                                                      : ":/tovani_icons/connection.png");
}

QList<Connections::custom_field> Connections::parseCustomFields(const QString& text)
{
    QList<custom_field> fields;
    // The split comes before the decoding, so a '#' that only appears once a piece is decoded
    // stays inside its value. Empty pieces are skipped: two '#' in a row do not make an empty
    // field.
    for (const QString& piece : text.split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
        const QString decoded = decodeLine(piece.toUtf8());
        const cgi_params pairs = cgi_parse_param(QtUtils::toUtf8(decoded), '&', '=');
        const auto value = [&](const char* key) {
            // A missing key reads as an empty string, so each piece yields a field: one that
            // decodes to name=a&value=1 has an empty type and title.
            const auto found = pairs.find(key);
            return found == pairs.end() ? QString() : QtUtils::fromUtf8(found->second);
        };
        fields.append({value("name"), value("type"), value("title"), value("value")});
    }
    return fields;
}

// Type and title are dropped here. When two fields share a name the later one replaces the
// earlier, and fields without a name share the empty key.
QMap<QString, QString> Connections::parseCustomFieldsMap(const QString& text)
{
    QMap<QString, QString> map;
    for (const custom_field& field : parseCustomFields(text))
        map.insert(field.name, field.value);
    return map;
}

}  // namespace KvoTovani
