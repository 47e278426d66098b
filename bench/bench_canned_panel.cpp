// One rebuild of the canned responses panel as a search change or a canned
// change runs it: the search, the grouped rows of buttons made and laid out,
// the old buttons deleted and the shown part drawn (offscreen). For 100 and
// 1,000 results; nothing per row may scan all responses, so the growth ratio
// of the two, measured in one run, should stay near 10.
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"

#include "app/tovani_canned_panel.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"

#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// A connection of the program's registry holding `responses` canned
// responses in ten categories of two levels, two keywords each, and its
// panel page shown.
class Panel {
public:
    explicit Panel(int responses)
    {
        static int nextId = 1;
        auto* status = new KvoTovani::ConnectionStatus();
        auto* conn = new KvoTovani::Connection(status, [](const QString&) {});
        m_id = KvoTovani::connections()->addConnection(conn, nextId++);
        status->setId(m_id);
        KvoTovani::ConnectionState* state = KvoTovani::connections()->connection_state(m_id);
        for (int i = 0; i < responses; ++i) {
            state->canned.insert(QStringLiteral("%1_%2").arg(i / 100).arg(i),
                                 {{QStringLiteral("text"), QStringLiteral("Response %1: our offer on delivery").arg(i)},
                                  {QStringLiteral("category"), QStringLiteral("group%1:part%2").arg(i % 10).arg(i % 3)},
                                  {QStringLiteral("keyword"), QStringLiteral("key%1;shipping").arg(i % 13)}});
        }
        m_page = std::make_unique<KvoTovani::CannedWidget>(nullptr, m_id);
        m_page->resize(360, 600);
        m_page->show();
        m_view = m_page->findChild<KvoTovani::CannedTextView*>();
        rebuild();
    }

    int rebuild()
    {
        m_view->rebuild();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_view->widget()->height();
    }

private:
    int m_id = 0;
    std::unique_ptr<KvoTovani::CannedWidget> m_page;
    KvoTovani::CannedTextView* m_view = nullptr;
};

void bm_rebuild(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_canned_panel");
    Panel panel(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(panel.rebuild());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void bm_rebuild_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_canned_panel");
    Panel small(100);
    Panel large(1000);
    bench::report_growth(state, small, large, [](Panel& panel) { return panel.rebuild(); });
}

BENCHMARK(bm_rebuild)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_rebuild_growth)->Unit(benchmark::kMillisecond);

}  // namespace
