// What large inputs of a server leave in the console's model, and how long
// their batches hold one turn of the event loop: each input is sent to a
// fresh connection in batches of about 4 MB, as a server's payloads come,
// through the registry's dispatch of received payloads. Counters:
// "growth_MB", the resident memory the input left (goal: below 100 MB), and
// "longest_turn_ms", the longest turn of the event loop while it was
// dispatched (goal: some tens of milliseconds); "ledger_MB", what the
// connection's ledger counts at the end, and "heap_MB", what the heap
// (glibc's mallinfo2, arena and mapped blocks) holds beyond what it held
// before, so "heap_per_ledger" tells how close the count is to what is
// really held (goal: near 1, and the heap within the budget's 48 MiB plus
// what the model keeps besides). The argument 1 lifts the
// bounds on stored bytes, on the canned set's words and on a turn's share,
// for the figures without them; run each alone (--benchmark_filter), as
// memory freed by one is reused by the next. "allocator_free_MB" is what
// glibc holds freed (mallinfo2), "growth_after_trim_MB" the growth once
// malloc_trim gave back what it could.
#include "bench_qt_app.h"
#include "bench_resident.h"
#include "no_secrets.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_limits.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <malloc.h>
#include <memory>

namespace {

class QuietHooks : public KvoTovani::UiHooks {
public:
    void notify(const QString&, const QVariantList&) override {}
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

constexpr qsizetype batchBytes = 4 * 1024 * 1024;

// Distinct words of eight letters, from a number.
QString word(int number)
{
    QString out;
    for (int place = 0; place < 8; ++place) {
        out += QChar(u'a' + number % 26);
        number /= 26;
    }
    return out;
}

using Command = std::function<QStringList(int)>;

// What the heap holds: the arena's blocks in use and the mapped ones.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

void measure(benchmark::State& state, int count, const Command& command, qsizetype bytesPerBatch = batchBytes,
             int chats = 0)
{
    bench::ensure_offscreen_application<QGuiApplication>("bench_stored_bytes");
    if (state.range(0) == 1) {
        KvoTovani::ProtocolLimits lifted;
        lifted.storedBytes = std::numeric_limits<qint64>::max();
        lifted.cannedIndexFloorBytes = std::numeric_limits<std::size_t>::max() / 2;
        lifted.batchTurnUnits = std::numeric_limits<qsizetype>::max();
        lifted.batchTurnMs = std::numeric_limits<qint64>::max();
        KvoTovani::setProtocolLimits(lifted);
    }
    QuietHooks hooks;
    KvoTovani::installUiHooks(&hooks);
    qInstallMessageHandler(quiet);
    for (auto _ : state) {
        KvoTovani::Connections registry{std::make_unique<bench::no_secrets>()};
        auto* status = new KvoTovani::ConnectionStatus();
        auto* connection = new KvoTovani::Connection(status, [](const QString&) {});
        const int id = registry.addConnection(connection, 1);
        status->setId(id);
        KvoTovani::ConnectionState* model = registry.connection_state(id);
        model->logged_in = true;
        model->my_id = QStringLiteral("me");
        model->mychats.insert(QStringLiteral("ch1"));
        for (int chat = 0; chat < chats; ++chat)
            model->mychats.insert(QStringLiteral("c%1").arg(chat));
        QCoreApplication::processEvents();

        QElapsedTimer sinceTurn;
        qint64 longest = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
        const double before = bench::resident_megabytes();
        const double heapBefore = heapBytes();
        int sent = 0;
        int batch = 0;
        while (sent < count) {
            QByteArray payload;
            while (sent < count && payload.size() < bytesPerBatch) {
                for (const QString& line : command(sent))
                    payload += KvoTovani::encodeLine(line);
                ++sent;
            }
            const QString done = QString::number(++batch);
            payload += KvoTovani::encodeLine(QStringLiteral("!domain-name")) + KvoTovani::encodeLine(done);
            sinceTurn.start();
            turns.start();
            connection->receiveOnSeam(payload);
            payload.clear();
            while (model->domain_name != done)
                QCoreApplication::processEvents();
            longest = std::max(longest, sinceTurn.elapsed());
            turns.stop();
        }
        // The memory a large payload freed is handed back on a pool thread.
        QThreadPool::globalInstance()->waitForDone(10000);
        state.counters["growth_MB"] = bench::resident_megabytes() - before;
        const double heap = heapBytes() - heapBefore;
        const double ledger = static_cast<double>(model->m_ledger->held());
        state.counters["heap_MB"] = heap / 1e6;
        state.counters["ledger_MB"] = ledger / 1e6;
        state.counters["heap_per_ledger"] = ledger > 0 ? heap / ledger : 0;
        // What of it is memory freed but kept by the allocator (glibc's own
        // count), and the growth once the allocator gave back what it can.
        state.counters["allocator_free_MB"] = static_cast<double>(::mallinfo2().fordblks) / 1e6;
        QElapsedTimer trimming;
        trimming.start();
        ::malloc_trim(0);
        state.counters["trim_ms"] = static_cast<double>(trimming.nsecsElapsed()) / 1e6;
        state.counters["growth_after_trim_MB"] = bench::resident_megabytes() - before;
        state.counters["longest_turn_ms"] = static_cast<double>(longest);
        state.counters["clients"] = static_cast<double>(model->clients.size());
        state.counters["users"] = static_cast<double>(model->users.size());
        state.counters["canned"] = static_cast<double>(model->canned.size());
    }
    qInstallMessageHandler(nullptr);
    KvoTovani::installUiHooks(nullptr);
    KvoTovani::setProtocolLimits({});
}

void bm_clients_of_65000_characters(benchmark::State& state)
{
    const QString text(65000, QLatin1Char('x'));
    measure(state, 4000, [&](int n) {
        return QStringList{"!client-data", QStringLiteral("v%1").arg(n), "nick", text, "secondary", "1", ""};
    });
}

void bm_supporters_of_65000_characters(benchmark::State& state)
{
    const QString text(65000, QLatin1Char('x'));
    measure(state, 4000, [&](int n) {
        return QStringList{"!domain-user", QStringLiteral("u%1").arg(n), "nick", text, ""};
    });
}

void bm_clients_at_the_record_limit(benchmark::State& state)
{
    const QString text(64000, QLatin1Char('x'));
    measure(state, 20000, [&](int n) {
        return QStringList{"!client-data", QStringLiteral("v%1").arg(n), "nick", text, "secondary", "1", ""};
    });
}

void bm_canned_of_60000_characters_of_distinct_words(benchmark::State& state)
{
    measure(state, 200, [](int n) {
        QStringList words;
        for (int each = 0; each < 6600; ++each)
            words << word(n * 6600 + each);
        return QStringList{"!canned-data", QStringLiteral("k%1").arg(n), "text", words.join(QLatin1Char(' ')), ""};
    });
}

// 12 MB in one batch.
void bm_long_chat_lines_in_one_batch(benchmark::State& state)
{
    const QString text(100000, QLatin1Char('x'));
    measure(
        state, 119, [&](int) { return QStringList{"!chat-line", "ch1", text, "1700000000", "v1", "0"}; },
        16 * 1024 * 1024);
}

// The four texts a server may send for each of 1,000 own chats.
void bm_chat_texts_of_1000_chats(benchmark::State& state)
{
    const QString text(65000, QLatin1Char('x'));
    measure(
        state, 1000,
        [&](int n) {
            const QString chat = QStringLiteral("c%1").arg(n);
            return QStringList{"!chat-http-notification",
                               chat,
                               text,
                               "!chat-customization",
                               chat,
                               text,
                               "!chat-supporter",
                               chat,
                               text,
                               "!chat-meta",
                               chat,
                               "is_client",
                               "1",
                               "nick",
                               text,
                               ""};
        },
        batchBytes, 1000);
}

BENCHMARK(bm_clients_of_65000_characters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_supporters_of_65000_characters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_clients_at_the_record_limit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_canned_of_60000_characters_of_distinct_words)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(bm_long_chat_lines_in_one_batch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_chat_texts_of_1000_chats)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
