#include "model/tovani_view_sort.h"

#include "model/tovani_connection_state.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace KvoTovani {
namespace {

bool lessByKey(const QString& keyA, const QString& a, const QString& keyB, const QString& b)
{
    if (keyA != keyB)
        return keyA < keyB;
    return a < b;
}

// Null without a model: such pairs sort first.
std::optional<qint64> startKey(const ConnectionState* state, const QString& client)
{
    if (!state)
        return std::nullopt;
    return clientStartTime(*state, client);
}

bool lessByStart(const std::optional<qint64>& keyA, const ConnectionClient& a, const std::optional<qint64>& keyB,
                 const ConnectionClient& b)
{
    if (keyA != keyB)
        return keyA < keyB;  // nullopt is less than any value
    return std::tie(a.connection, a.client) < std::tie(b.connection, b.client);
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

bool ChatNameLess::operator()(const QString& a, const QString& b) const
{
    QString titleA;
    QString titleB;
    m_state->getChatData(m_context, a, titleA, nullptr, nullptr, nullptr);
    m_state->getChatData(m_context, b, titleB, nullptr, nullptr, nullptr);
    return lessByKey(titleA.toLower(), a, titleB.toLower(), b);
}

bool ConnectionClientSort::operator()(const ConnectionClient& a, const ConnectionClient& b) const
{
    return lessByStart(startKey(m_models(a.connection), a.client), a, startKey(m_models(b.connection), b.client), b);
}

qint64 clientStartTime(const ConnectionState& state, const QString& client)
{
    const auto entry = state.clients.constFind(client);
    if (entry == state.clients.cend())
        return 0;
    bool ok = false;
    const qint64 value = entry->value(QStringLiteral("start-time")).toLongLong(&ok, 10);
    return ok ? value : 0;
}

void sortByStartTime(QList<ConnectionClient>& list, const ModelLookup& models)
{
    std::vector<std::pair<std::optional<qint64>, ConnectionClient>> keyed;
    keyed.reserve(static_cast<std::size_t>(list.size()));
    for (const ConnectionClient& pair : std::as_const(list))
        keyed.emplace_back(startKey(models(pair.connection), pair.client), pair);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return lessByStart(a.first, a.second, b.first, b.second); });
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i] = std::move(keyed[static_cast<std::size_t>(i)].second);
}

}  // namespace KvoTovani
