// One model change as the live notification events take it: every event
// re-checks whether its occurrence still holds. With 100 and 1,000 waiting
// clients, each with its live (hidden) event, among 20 supporters; a check
// may look at its own client and the supporters' chats but never at the
// other events, so the growth ratio of the two, measured in one run, should
// stay near 10.
//
// And one model change with 1,000 waiting clients among 1,000 and among
// 10,000 supporters, each in a chat of their own (bm_supporters_growth): a
// check asks whether any supporter took its client's chat, which must not
// grow with the supporters; "growth" (10,000 over 1,000) should stay near 1.
//
// And one batch of new waiting clients with pop-ups on (bm_waiting_batch):
// the time the GUI thread is held from the events' making until every one
// is registered and the pop-ups are settled, for 1 and 1,000 clients; its
// counters say how many pop-up windows the batch left and how much resident
// memory it added.
#include "bench_home.h"
#include "bench_qt_app.h"
#include "bench_resident.h"

#include "app/tovani_event.h"
#include "app/tovani_event_manager.h"
#include "app/tovani_events.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "widgets/qtutils_notification.h"

#include <QtCore/QMetaObject>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// No window to follow, no pop-ups drawn, no sound: only the checks.
void ensureQuietApplication()
{
    bench::ensure_offscreen_application<QApplication>("bench_events");
    KvoTovani::setEventWindow(nullptr);
    KvoTovani::events()->hideNotifications = true;
    KvoTovani::events()->soundFx = false;
}

// A connection of the program's registry with `clients` waiting clients and
// their live events; all of it goes with the object.
class Waiting {
public:
    explicit Waiting(int clients, int supporters = 20)
    {
        static int nextId = 1;
        KvoTovani::Connections* registry = KvoTovani::connections();
        auto* status = new KvoTovani::ConnectionStatus();
        auto* conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = registry->addConnection(conn, nextId++);
        status->setId(m_id);
        KvoTovani::ConnectionState* state = registry->connection_state(m_id);
        state->logged_in = true;
        state->status = KvoTovani::ConnectionState::Status::Available;
        state->my_id = QStringLiteral("me");
        for (int user = 0; user < supporters; ++user) {
            const QString id = QStringLiteral("u%1").arg(user);
            state->users.insert(id, {{QStringLiteral("nick"), QStringLiteral("Supporter %1").arg(user)}});
            state->user_chats.insert(id, {QStringLiteral("taken%1").arg(user)});
        }
        for (int client = 0; client < clients; ++client) {
            const QString id = QStringLiteral("k%1").arg(client);
            state->clients.insert(id,
                                  {{QStringLiteral("nick"), QStringLiteral("Visitor %1").arg(client)},
                                   {QStringLiteral("chatsid"), QStringLiteral("c%1").arg(client)}});
            m_events << new KvoTovani::EventClientWaiting(m_id, id);
        }
        // The events register on the next turns of the event loop.
        while (KvoTovani::events()->m_unique_event.size() < clients)
            QCoreApplication::processEvents();
    }

    ~Waiting()
    {
        for (const QPointer<KvoTovani::Event>& event : std::as_const(m_events))
            delete event.data();
        KvoTovani::connections()->removeConnection(m_id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    int m_id = 0;
    QList<QPointer<KvoTovani::Event>> m_events;
};

// What the registry's throttle emits once per batch of lines, delivered
// directly.
void changed()
{
    QMetaObject::invokeMethod(&KvoTovani::connections()->m_changed, "signal", Qt::DirectConnection);
}

double secondsFor(int emissions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int turn = 0; turn < emissions; ++turn)
        changed();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void bm_changed(benchmark::State& state)
{
    ensureQuietApplication();
    Waiting waiting(static_cast<int>(state.range(0)));
    for (auto _ : state)
        changed();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Both sizes cannot be live at once (one change reaches every event), so
// the two are timed in turn, a few rounds each, within one run.
void bm_changed_growth(benchmark::State& state)
{
    ensureQuietApplication();
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        {
            Waiting waiting(100);
            small += secondsFor(200);
        }
        {
            Waiting waiting(1000);
            large += secondsFor(200);
        }
    }
    state.counters["growth"] = large / small;
}

void bm_supporters_growth(benchmark::State& state)
{
    ensureQuietApplication();
    constexpr int changes = 20;
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        {
            Waiting waiting(1000, 1000);
            small += secondsFor(changes);
        }
        {
            Waiting waiting(1000, 10000);
            large += secondsFor(changes);
        }
    }
    const double units = static_cast<double>(state.iterations()) * changes;
    state.counters["growth"] = large / small;
    state.counters["small_ms"] = small * 1000 / units;
    state.counters["large_ms"] = large * 1000 / units;
}

qsizetype popupWindows()
{
    qsizetype count = 0;
    for (QWidget* each : QApplication::topLevelWidgets())
        count += qobject_cast<QtUtils::Notification*>(each) ? 1 : 0;
    return count;
}

void bm_waiting_batch(benchmark::State& state)
{
    ensureQuietApplication();
    KvoTovani::events()->hideNotifications = false;
    qsizetype windows = 0;
    double grown = 0;
    for (auto _ : state) {
        const double before = bench::resident_megabytes();
        auto waiting = std::make_unique<Waiting>(static_cast<int>(state.range(0)));
        QCoreApplication::processEvents();
        state.PauseTiming();
        windows = popupWindows();
        // The heap keeps what it once took: the first round shows the growth.
        grown = std::max(grown, bench::resident_megabytes() - before);
        waiting.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["windows"] = static_cast<double>(windows);
    state.counters["resident_mb"] = grown;
    KvoTovani::events()->hideNotifications = true;
}

BENCHMARK(bm_changed)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_changed_growth)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_supporters_growth)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_waiting_batch)->Arg(1)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
