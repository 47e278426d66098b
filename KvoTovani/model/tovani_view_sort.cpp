/*
 * Puts ids in order by lower-cased name and clients in order by start time. Both orders end in a
 * comparison of ids, so different ids never tie and the result does not depend on the order of the
 * input. The functors and the prepared lists share lessByKey or timedClientLess, which keeps a
 * list sorted one way valid for the other.
 */
#include "model/tovani_view_sort.h"

#include "model/tovani_connection_state.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace KvoTovani {
namespace {

// Expects keys already lower-cased. "Ann" with id "10" and "ann" with id "9" share a key, and "10"
// comes first because ids compare as text.
bool lessByKey(const QString& keyA, const QString& a, const QString& keyB, const QString& b)
{
    if (keyA != keyB)
        return keyA < keyB;
    return a < b;
}

}  // namespace

bool ClientNameLess::operator()(const QString& a, const QString& b) const
{
    return lessByKey(m_state->clientName(a).toLower(), a, m_state->clientName(b).toLower(), b);
}

bool UserNameLess::operator()(const QString& a, const QString& b) const
{
    return lessByKey(m_state->userName(a).toLower(), a, m_state->userName(b).toLower(), b);
}

bool namedIdLess(const NamedId& a, const NamedId& b)
{
    return lessByKey(a.lowerName, a.id, b.lowerName, b.id);
}

void sortNamed(std::vector<NamedId>& list)
{
    std::sort(list.begin(), list.end(), namedIdLess);
}

bool ConnectionClientSort::operator()(const ConnectionClient& a, const ConnectionClient& b) const
{
    return timedClientLess(timedClient(m_models(a.connection), a), timedClient(m_models(b.connection), b));
}

qint64 clientStartTime(const QMap<QString, QString>& data)
{
    bool ok = false;
    const qint64 value = data.value(QStringLiteral("start-time")).toLongLong(&ok, 10);
    return ok ? value : 0;
}

qint64 clientStartTime(const ConnectionState& state, const QString& client)
{
    const auto entry = state.clients.constFind(client);
    return entry == state.clients.cend() ? 0 : clientStartTime(*entry);
}

TimedClient timedClient(const ConnectionState* state, const ConnectionClient& client)
{
    // An empty start differs from 0: it sorts before even a negative start time.
    if (!state)
        return {std::nullopt, client};
    return {clientStartTime(*state, client.client), client};
}

bool timedClientLess(const TimedClient& a, const TimedClient& b)
{
    if (a.start != b.start)
        return a.start < b.start;  // no start time is less than any
    return std::tie(a.client.connection, a.client.client) < std::tie(b.client.connection, b.client.client);
}

void sortTimed(std::vector<TimedClient>& list)
{
    std::sort(list.begin(), list.end(), timedClientLess);
}

}  // namespace KvoTovani
