// The canned responses panel at a help desk's scale, shown (offscreen):
// responses arriving, whole (put into the connection's model, then the
// panel's update and the paint that follows) and the panel's part alone
// (the update and paint, the responses already in the model), and one
// response changed among all of them (its text, then the update and
// paint). For 1,000 and 10,000 responses, measured in one run. The model
// stores and indexes each response as it arrives, so the whole arrival
// grows with the responses (about 10); the panel reads the categories and
// makes the rows in view only, so its part, like one change, should grow
// under 2. The counter "bytes_per_response" is the heap the shown panel
// keeps for 10,000 responses, per response, beside what the model keeps.
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"

#include "app/tovani_canned_panel.h"
#include "model/tovani_canned_records.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QString>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A connection of the program's registry with its panel page, and
// `responses` canned responses in 33 categories of two levels (every
// fourth without one), two keywords each, ready to arrive.
class Panel {
public:
    explicit Panel(int responses)
    {
        static int nextId = 1;
        auto* status = new KvoTovani::ConnectionStatus();
        auto* conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = KvoTovani::connections()->addConnection(conn, nextId++);
        status->setId(m_id);
        m_state = KvoTovani::connections()->connection_state(m_id);
        for (int i = 0; i < responses; ++i) {
            m_records.emplace_back(
                QStringLiteral("%1_%2").arg(i / 100).arg(i),
                KvoTovani::CannedRecord{
                    {QStringLiteral("text"), QStringLiteral("Response %1: our offer on delivery").arg(i)},
                    {QStringLiteral("category"),
                     i % 4 == 0 ? QString() : QStringLiteral("group%1:part%2").arg(i % 11).arg(i % 3)},
                    {QStringLiteral("keyword"), QStringLiteral("key%1;shipping").arg(i % 13)}});
        }
        m_page = std::make_unique<KvoTovani::CannedWidget>(nullptr, m_id);
        m_page->resize(360, 600);
        m_view = m_page->findChild<KvoTovani::CannedTextView*>();
    }

    void show()
    {
        m_page->show();
        settle();
    }

    // All responses arrive and are shown.
    int arrive()
    {
        fill();
        return update();
    }

    // All responses arrive in the model, the panel not told yet.
    void fill()
    {
        for (const auto& [id, record] : m_records)
            m_state->canned.insert(id, record);
    }

    // The panel's update and paint.
    int update()
    {
        m_view->rebuild();
        settle();
        return m_view->widget()->height();
    }

    // Takes the responses out again, untimed.
    void leave()
    {
        m_state->canned.clear();
        update();
    }

    // The first response shown gets another text.
    int change()
    {
        const auto& [id, record] = m_records.front();
        KvoTovani::CannedRecord changed = record;
        m_changed = !m_changed;
        if (m_changed)
            changed[QStringLiteral("text")] += QStringLiteral(", changed");
        m_state->canned.insert(id, changed);
        return update();
    }

private:
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int m_id = 0;
    KvoTovani::ConnectionState* m_state = nullptr;
    std::vector<std::pair<QString, KvoTovani::CannedRecord>> m_records;
    std::unique_ptr<KvoTovani::CannedWidget> m_page;
    KvoTovani::CannedTextView* m_view = nullptr;
    bool m_changed = false;
};

void bm_arrival_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_canned_panel");
    Panel small(1000);
    Panel large(10000);
    small.show();
    large.show();
    bench::report_growth(
        state, small, large, [](Panel& panel) { return panel.arrive(); }, [](Panel& panel) { panel.leave(); });
}

// The panel's part of an arrival: the responses are in the model, and the
// shown panel, empty until now, updates and paints.
void bm_arrival_panel_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_canned_panel");
    Panel small(1000);
    Panel large(10000);
    small.show();
    large.show();
    small.fill();
    large.fill();
    bench::report_growth(
        state, small, large, [](Panel& panel) { return panel.update(); },
        [](Panel& panel) {
            panel.leave();
            panel.fill();
        });
}

void bm_change_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_canned_panel");
    Panel small(1000);
    Panel large(10000);
    small.arrive();
    small.show();
    // The page is not shown yet: the responses are in the model only.
    large.arrive();
    const std::size_t heapBefore = mallinfo2().uordblks;
    large.show();
    const std::size_t heapAfter = mallinfo2().uordblks;
    bench::report_growth(state, small, large, [](Panel& panel) { return panel.change(); });
    state.counters["bytes_per_response"] = (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / 10000;
}

BENCHMARK(bm_arrival_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_arrival_panel_growth)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_change_growth)->Unit(benchmark::kMillisecond);

}  // namespace
