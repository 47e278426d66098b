// One refresh of the console's lists as the windows run it after a model
// change: the waiting clients across connections by start time, one client
// row each, one chat row per own chat (one roster of the chats' members for
// all of them, as the chat tabs do), and the automatic leaving of chats.
// At 1,000 and 10,000 clients (20 supporters, 10 own chats); the growth
// ratio of the two, measured in one run, should stay near 10 (n log n gives
// about 13): nothing per row may scan all clients.
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"
#include "no_secrets.h"

#include "model/tovani_chat_roster.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const char* const context = "KvoTovani::ClientList";

class Console {
public:
    explicit Console(int clients)
    {
        auto* status = new KvoTovani::ConnectionStatus();
        auto* conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = m_registry.addConnection(conn, 1);
        status->setId(m_id);
        m_state = m_registry.connection_state(m_id);
        m_state->logged_in = true;
        m_state->my_id = QStringLiteral("me");
        m_state->m_integrationSettings->closeChatWhenNoClient = true;
        for (int user = 0; user < 20; ++user) {
            const QString id = QStringLiteral("u%1").arg(user);
            m_state->users.insert(id, {{QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(user)}});
            if (user < 10)
                m_state->user_chats.insert(id, {QStringLiteral("own%1").arg(user)});
        }
        for (int client = 0; client < clients; ++client) {
            const QString id = QStringLiteral("k%1").arg(client);
            KvoTovani::ConnectionState::TextMap data{
                {QStringLiteral("nick"), QStringLiteral("Visitor %1").arg((client * 7919) % clients)},
                {QStringLiteral("start-time"), QString::number(1700000000 + (client * 104729) % clients)}};
            if (client < 10) {
                const QString chat = QStringLiteral("own%1").arg(client);
                data.insert(QStringLiteral("chatsid"), chat);
                m_state->mychats.insert(chat);
                m_state->was_client_chat.insert(chat);
            } else if (client % 3 == 0) {
                m_state->waiting_for.insert(id, {QStringLiteral("Sales")});
            }
            m_state->clients.insert(id, data);
        }
    }

    void refresh()
    {
        QList<KvoTovani::ConnectionClient> list;
        m_registry.getClientsSortedByTime(list);
        QString text;
        QString tooltip;
        QIcon icon;
        QFont font;
        for (const KvoTovani::ConnectionClient& row : std::as_const(list))
            m_registry.getClientData(context, row.connection, row.client, &text, &tooltip, &icon, &font);
        QColor color;
        const KvoTovani::ChatRoster roster(*m_state);
        for (const QString& chat : std::as_const(m_state->mychats))
            m_state->getChatData(context, chat, text, &icon, &color, &font, &roster);
        m_registry.handleChats();
        benchmark::DoNotOptimize(text);
    }

private:
    KvoTovani::Connections m_registry{std::make_unique<bench::no_secrets>()};
    int m_id = 0;
    KvoTovani::ConnectionState* m_state = nullptr;
};

void bm_refresh(benchmark::State& state)
{
    bench::ensure_offscreen_application<QGuiApplication>("bench_console_refresh");
    Console console(static_cast<int>(state.range(0)));
    for (auto _ : state)
        console.refresh();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void bm_refresh_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QGuiApplication>("bench_console_refresh");
    Console small(1000);
    Console large(10000);
    bench::report_growth(state, small, large, [](Console& console) {
        console.refresh();
        return 0;
    });
}

BENCHMARK(bm_refresh)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_refresh_growth)->Unit(benchmark::kMillisecond);

}  // namespace
