// The orders in which views list clients, users, chats and waiting clients.
//
// ClientNameLess, UserNameLess and sortNamed order ids of one model by the
// lower-cased name (Unicode lower case, then plain UTF-16 comparison, not
// locale-aware), ties by id. ConnectionClientSort orders clients across
// connections by their "start-time" (signed 64-bit seconds, 0 when missing
// or no number), ties by connection id and then client id; a pair whose
// connection has no model comes first.
//
// The functors hold the model (or the lookup of models) they read, which must
// outlive them. GUI thread only, like the models; nothing throws but
// allocation.
#pragma once

#include "model/tovani_connection_client.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <vector>

namespace KvoTovani {

class ConnectionState;

class ClientNameLess {
public:
    explicit ClientNameLess(const ConnectionState* state) : m_state(state) {}
    bool operator()(const QString& a, const QString& b) const;

private:
    const ConnectionState* m_state;
};

class UserNameLess {
public:
    explicit UserNameLess(const ConnectionState* state) : m_state(state) {}
    bool operator()(const QString& a, const QString& b) const;

private:
    const ConnectionState* m_state;
};

// An id with its name already lower-cased, for names that are costly to
// make (a chat's title), so that sorting makes each name once.
struct NamedId {
    QString lowerName;
    QString id;
};

void sortNamed(std::vector<NamedId>& list);
// The order of sortNamed, for a list kept sorted.
bool namedIdLess(const NamedId& a, const NamedId& b);

// The model of a connection id, or null.
using ModelLookup = std::function<const ConnectionState*(int connection)>;

class ConnectionClientSort {
public:
    explicit ConnectionClientSort(ModelLookup models) : m_models(std::move(models)) {}
    bool operator()(const ConnectionClient& a, const ConnectionClient& b) const;

private:
    ModelLookup m_models;
};

// The client's "start-time" as a number; 0 when missing or no number.
qint64 clientStartTime(const ConnectionState& state, const QString& client);
qint64 clientStartTime(const QMap<QString, QString>& data);

// A client with its start time read once, so that sorting thousands of
// clients compares numbers instead of looking each client up again; no
// start time when its connection has no model.
struct TimedClient {
    std::optional<qint64> start;
    ConnectionClient client;
};

TimedClient timedClient(const ConnectionState* state, const ConnectionClient& client);
// Sorts as ConnectionClientSort does.
void sortTimed(std::vector<TimedClient>& list);
// The order of sortTimed, for a list kept sorted.
bool timedClientLess(const TimedClient& a, const TimedClient& b);

}  // namespace KvoTovani
