// A batch of client-data commands, as a server sends it when the supporter
// logs in to a busy desk, processed into the model the way the registry
// processes a received payload: lines cut, each command dispatched, the
// clients stored and the lists' change records written. 1,000 against
// 10,000 clients in one run; the counter "growth" should stay near 10 (each
// command costs the same whatever the model holds; a map of clients gives
// n log n, about 13 at most).
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_payload.h"
#include "model/tovani_secret_store.h"
#include "model/tovani_ui_hooks.h"

#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// No secrets are read while dispatching; a store that never answers will do.
class NoSecrets : public KvoTovani::SecretStore {
public:
    void read(const QString&, QObject*, Done) override {}
    void write(const QString&, const QString&, QObject*, Done) override {}
    void remove(const QString&, QObject*, Done) override {}
};

// The window side's answer to a new waiting client is not the dispatcher's
// cost.
class QuietHooks : public KvoTovani::UiHooks {
public:
    void notify(const QString&, const QVariantList&) override {}
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Desk {
public:
    explicit Desk(int clients)
    {
        auto* status = new KvoTovani::ConnectionStatus();
        m_conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = m_registry.addConnection(m_conn, 1);
        status->setId(m_id);
        m_state = m_registry.connection_state(m_id);
        m_state->logged_in = true;
        m_state->my_id = QStringLiteral("u0");
        for (int client = 0; client < clients; ++client) {
            const QStringList lines{QStringLiteral("!client-data"),
                                    QStringLiteral("k%1").arg(client),
                                    QStringLiteral("nick"),
                                    QStringLiteral("Visitor %1").arg(client),
                                    QStringLiteral("start-time"),
                                    QString::number(1700000000 + client),
                                    QStringLiteral("location"),
                                    QStringLiteral("https://example.com/shop/item%1").arg(client % 97),
                                    QString()};
            for (const QString& line : lines)
                m_payload += KvoTovani::encodeLine(line) + '\n';
        }
    }

    // The batch into an empty model, then the model emptied for the next.
    bool dispatch()
    {
        const bool changed = KvoTovani::processPayload(
            m_payload, [] { return true; },
            [this](const QString& command, KvoTovani::LineCursor& cursor, KvoTovani::LineCursor end) {
                return m_registry.handle_protocol(m_id, m_conn, m_state, command, cursor, end);
            });
        m_state->clients.clear();
        return changed;
    }

private:
    KvoTovani::Connections m_registry{std::make_unique<NoSecrets>()};
    KvoTovani::Connection* m_conn = nullptr;
    int m_id = 0;
    KvoTovani::ConnectionState* m_state = nullptr;
    QByteArray m_payload;
};

void bm_client_batch_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QGuiApplication>("bench_client_batch");
    QuietHooks hooks;
    KvoTovani::installUiHooks(&hooks);
    qInstallMessageHandler(quiet);
    Desk small(1000);
    Desk large(10000);
    bench::report_growth(state, small, large, [](Desk& desk) { return desk.dispatch(); });
    qInstallMessageHandler(nullptr);
    KvoTovani::installUiHooks(nullptr);
}

BENCHMARK(bm_client_batch_growth)->Unit(benchmark::kMillisecond);

}  // namespace
