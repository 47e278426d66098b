// Whole hostile batches dispatched into a model fed without a network: a
// registry whose one connection never makes an adapter, logged in with one
// own chat and one pending request of each kind, takes the fuzzer's bytes as
// one received payload through the processing the registry itself uses.
// Afterwards the model's cross-references hold (ignored chats are own chats,
// every filter, chat list and waiting list belongs to a known supporter or
// client), no request has more than one outcome, and once the connection is
// removed every request has exactly one.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_payload.h"
#include "model/tovani_request.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <vector>

namespace {

using KvoTovani::ConnectionState;

KvoTovani::Connections& registry()
{
    static KvoTovani::Connections* made = new KvoTovani::Connections(fuzz::silent_secret_store());
    return *made;
}

template <class Set, class Map>
bool within(const Set& keys, const Map& known)
{
    for (const auto& key : keys) {
        if (!known.contains(key))
            return false;
    }
    return true;
}

void checkModel(const ConnectionState& state)
{
    fuzz::expect(within(state.mychat_ignored, state.mychats), "an ignored chat is not an own chat");
    fuzz::expect(within(state.user_filters.keys(), state.users), "a filter list belongs to no supporter");
    fuzz::expect(within(state.user_chats.keys(), state.users), "a chat list belongs to no supporter");
    fuzz::expect(within(state.waiting_for.keys(), state.clients), "a waiting list belongs to no client");
    fuzz::expect(within(state.no_supporter_for, state.clients), "a client without supporter is not a client");
    for (const auto& [chat, deadline] : state.m_joinDeadlines)
        fuzz::expect(state.mychats.contains(chat), "a join deadline outlived its own chat");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console_in_private_home("dispatch_batch");
    KvoTovani::Connections& r = registry();

    const int id = fuzz::add_logged_in_connection(r, QStringLiteral("host"), QStringLiteral("me"));
    ConnectionState* state = r.connection_state(id);
    state->mychats.insert(QStringLiteral("c"));

    auto outcomes = std::make_shared<std::vector<int>>();
    const QObject* requests[] = {
        r.chatHistory(id, QDateTime::fromSecsSinceEpoch(0), QDateTime::fromSecsSinceEpoch(100)),
        r.chatText(id, QStringLiteral("c")),
        r.chatHtml4(id, QStringLiteral("c")),
        r.chatPlain(id, QStringLiteral("c")),
    };
    for (const QObject* object : requests) {
        const auto* request = qobject_cast<const KvoTovani::Request*>(object);
        fuzz::expect(request != nullptr, "a logged-in connection issued no request");
        const size_t slot = outcomes->size();
        outcomes->push_back(0);
        QObject::connect(request, &KvoTovani::Request::data, [outcomes, slot] { ++(*outcomes)[slot]; });
        QObject::connect(request, &KvoTovani::Request::error, [outcomes, slot] { ++(*outcomes)[slot]; });
    }

    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    KvoTovani::processPayload(
        payload, [&r, id] { return r.connection(id) && r.connection_state(id); },
        [&r, id](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
            return r.handle_protocol(id, r.connection(id), r.connection_state(id), command, cursor, end);
        });
    fuzz::settle_console();
    if (ConnectionState* after = r.connection_state(id))
        checkModel(*after);
    for (int count : *outcomes)
        fuzz::expect(count <= 1, "a request had more than one outcome");

    r.removeConnection(id);
    fuzz::settle_console();
    for (int count : *outcomes)
        fuzz::expect(count == 1, "a request ended without an outcome");
    return 0;
}
