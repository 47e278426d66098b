/*
 * Builds the JSON picture of one connection's state without changing it. dumpState lists the
 * members and passes each container to a small converter: textMap for maps of texts, mapOf for
 * maps whose values need converting themselves, and sortedArray for sets. Sets and request ids are
 * sorted, so two dumps of equal state can be compared as text.
 */
#include "probe_dump.h"

#include "probe_json.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QJsonArray>
#include <QtCore/QStringList>

#include <algorithm>

namespace TovaniProbe {

namespace {

using KvoTovani::ConnectionState;

QJsonObject textMap(const ConnectionState::TextMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Converts a map one level at a time: the keys stay and convert turns each value into JSON. With
// sortedArray as convert, a map from "a" to the set {y, x} becomes {"a":["x","y"]}.
template <typename Value, typename Convert>
QJsonObject mapOf(const QMap<QString, Value>& map, Convert convert)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), convert(it.value()));
    return object;
}

QJsonValue account(const ConnectionState& state)
{
    // A default QJsonValue is null, so the "account" member is still present when there is no
    // record, and the pointer is not followed.
    if (!state.m_account)
        return QJsonValue();
    return QJsonObject{
        {"name", state.m_account->name}, {"email", state.m_account->email}, {"photoLink", state.m_account->photoLink}};
}

QJsonArray pendingRequests(const ConnectionState& state)
{
    QStringList ids;
    for (auto it = state.requests.cbegin(); it != state.requests.cend(); ++it) {
        // An id whose stored value tests false is not pending and is left out: with "1" set and
        // "2" null, the result is ["1"].
        if (it.value())
            ids.append(it.key());
    }
    // The ids are strings and sort as text, so "10" comes before "9".
    std::sort(ids.begin(), ids.end());
    return QJsonArray::fromStringList(ids);
}

}  // namespace

QJsonObject dumpState(const ConnectionState& state)
{
    // Wraps fromStringList so that mapOf can take it as a converter. The order of the list is
    // kept, unlike that of the sets.
    const auto list = [](const QList<QString>& items) { return QJsonArray::fromStringList(items); };
    return QJsonObject{
        {"request_id", static_cast<double>(state.request_id)},
        {"status", ConnectionState::statusToString(state.status)},
        {"last_reported_status", ConnectionState::statusToString(state.last_reported_status)},
        {"logged_in", state.logged_in},
        {"mychats", sortedArray(state.mychats)},
        {"mychat_ignored", sortedArray(state.mychat_ignored)},
        {"my_id", state.my_id},
        {"domain_name", state.domain_name},
        {"clients", mapOf(state.clients.map(), textMap)},
        {"waiting_for", mapOf(state.waiting_for.map(), list)},
        {"users", mapOf(state.users.map(), textMap)},
        {"user_filters", mapOf(state.user_filters.map(), sortedArray)},
        {"user_chats", mapOf(state.user_chats.map(), sortedArray)},
        {"filter_names", textMap(state.filter_names)},
        {"chat_new_text", sortedArray(state.chat_new_text)},
        {"no_supporter_for", sortedArray(state.no_supporter_for)},
        {"chat_http_notification", textMap(state.chat_http_notification)},
        {"was_client_chat", sortedArray(state.was_client_chat)},
        {"chat_had_others", sortedArray(state.chat_had_others)},
        {"canned", mapOf(state.canned.records(), textMap)},
        {"invite_link", state.invite_link},
        {"invite_chatsid", state.invite_chatsid},
        {"invite_link2", state.invite_link2},
        {"requests", pendingRequests(state)},
        {"chat_client_nick", textMap(state.chat_client_nick)},
        {"chat_supporter", textMap(state.chat_supporter)},
        {"chat_customization", textMap(state.chat_customization)},
        {"account", account(state)},
    };
}

}  // namespace TovaniProbe
