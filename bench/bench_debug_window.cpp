// Appending to the open debug window after 1,000 and after 10,000 lines: the
// window keeps the last 1000, so the two should cost the same (ratio near 1).
// Each message takes the whole path a Qt debug message takes on the GUI
// thread: into the log, into the view, the view scrolled to the end and
// drawn (offscreen).
//
// And the resident memory that 100 received lines of 1 MB, which start no
// command, leave behind once handled (received_lines_resident, counter
// "resident_mb"): each is logged as "Received line" through the installed
// message handler into the debug log, its window closed. Every logged line
// goes to standard error too: run it with 2>/dev/null.
#include "bench_resident.h"

#include "model/tovani_payload.h"
#include "widgets/qtutils_debugwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "bench_debug_window";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// One message as the GUI thread receives it: the queued call, then one pass
// of the event loop (the call, the view's layout and paint, the carrier's
// deletion).
void deliver(const QString& text)
{
    QMetaObject::invokeMethod(new QtUtils::DebugMessage, "execute", Qt::QueuedConnection, Q_ARG(QString, text));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Argument: lines appended before timing starts.
void append_to_open_window(benchmark::State& state)
{
    application();
    QtUtils::showDebugWindow();
    const QString line = QStringLiteral("AutoTransport: connecting attempt to chat.example.net:443 over https-proxy");
    for (int64_t i = 0; i < state.range(0); ++i)
        deliver(line);
    for (auto _ : state)
        deliver(line);
    state.SetItemsProcessed(state.iterations());
}

void received_lines_resident(benchmark::State& state)
{
    application();
    for (QWidget* each : QApplication::topLevelWidgets())
        if (qobject_cast<QtUtils::DebugWindow*>(each))
            delete each;
    QtUtils::enableDebugWindow();
    const QByteArray payload(1 << 20, 'v');
    double grown = 0;
    for (auto _ : state) {
        const double before = bench::resident_megabytes();
        for (int line = 0; line < 100; ++line) {
            benchmark::DoNotOptimize(KvoTovani::payloadLines(payload));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        grown = bench::resident_megabytes() - before;
    }
    state.counters["resident_mb"] = grown;
}

}  // namespace

BENCHMARK(append_to_open_window)->Arg(1000)->Arg(10000);
BENCHMARK(received_lines_resident)->Iterations(1)->Unit(benchmark::kMillisecond);
