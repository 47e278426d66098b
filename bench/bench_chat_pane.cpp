// A chat pane with 100 and with 10,000 lines of realistic server fragments
// (names, times, links, a table), of which the transcript keeps the latest
// (ChatTextWidget::maxBlocks): the cost of adding one more line (the line,
// its block's user data, the scroll to the end) and of the hover's lookup of
// the line under the mouse, over a table and over a line of plain text. None
// may grow with the chat: the counter "growth" (10,000 lines over 100,
// measured in one run) should stay near 1. The added line is taken out again
// after each step, untimed (a supporter's chat only grows, and taking a
// table out of a document costs as much as putting one in), so both chats
// keep their size.
//
// What the transcript holds, as the heap (mallinfo2) counts it once its
// layout is done: "bytes_per_line", a line of those fragments in a pane
// that keeps all it was given (400 lines) beyond an empty pane; and
// bm_transcript_heap's "bytes_per_character" and "bytes_per_block", from one
// ordinary line of 100,000 characters and from 500 ordinary lines of forty
// characters, laid out, and each over the figure TranscriptShare counts a
// transcript at and back ("counted_over_block" and the like), which
// bench/compare holds within a quarter. bm_lines_giving_way:
// one ordinary line of 100,000 characters in each of 300 chats of one
// connection, whose ledger has the oldest give way: "heap_per_ledger", the
// heap the panes hold beyond 300 empty ones over what the ledger counts
// (goal: at most 1, lines that left hold nothing), and "kept_lines".
#include "bench_growth.h"
#include "bench_home.h"
#include "bench_qt_app.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chats_widget.h"
#include "app/tovani_transcript_share.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_limits.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_waiting_lines.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

QString fragment(int number)
{
    switch (number % 4) {
    case 0:
        return QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->Where is my parcel number %1? "
                              "I ordered it last week.<--!CNE!--><--!TXTE!-->")
            .arg(number);
    case 1:
        return QStringLiteral("<span style=\"color:#246\"><b>Tom</b></span> [<--!TIMESTAMP!-->]: <--!TXTS!-->See "
                              "<a href=\"https://shop.example/track?n=%1\">the tracking page</a> for it."
                              "<--!TXTE!-->")
            .arg(number);
    case 2:
        return QStringLiteral("<i>[<--!TIMESTAMP!-->] Vic opened https://shop.example/page/%1</i>").arg(number);
    default:
        return QStringLiteral("<b>Tom</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><table border=\"1\"><tr><td>Order</td>"
                              "<td>%1</td></tr><tr><td>State</td><td>sent</td></tr></table><--!TXTE!-->")
            .arg(number);
    }
}

class Chat {
public:
    explicit Chat(int lines, const std::function<QString(int)>& text = fragment)
    {
        auto* data = new KvoTovani::ChatWidgetData(-1, QStringLiteral("bench"));
        m_pane = std::make_unique<KvoTovani::ChatWidget>(data);
        data->setParent(m_pane.get());
        m_pane->resize(600, 500);
        m_pane->show();
        const QDateTime time = QDateTime::currentDateTime();
        for (int line = 0; line < lines; ++line)
            m_pane->addLine(time, text(line));
        QApplication::processEvents();
        // The layout is finished when the view shows the end, which it does.
        m_pane->transcript()->document()->documentLayout()->documentSize();
    }

    int addLine()
    {
        QTextDocument* document = m_pane->transcript()->document();
        m_lastOld = document->lastBlock().position() + document->lastBlock().length() - 1;
        m_pane->addLine(QDateTime::currentDateTime(), fragment(++m_added));
        return document->blockCount();
    }

    void removeAddedLine()
    {
        QTextCursor cursor(m_pane->transcript()->document());
        cursor.setPosition(m_lastOld);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }

    // Near the viewport's bottom: over the last line, a table.
    QPoint tablePoint() const { return QPoint(20, m_pane->transcript()->viewport()->height() - 30); }

    // Over the last visitor's question, a line of plain text; none where it
    // is out of sight.
    std::optional<QPoint> plainPoint() const
    {
        const QTextEdit* view = m_pane->transcript();
        const QTextCursor found = view->document()->find(
            QStringLiteral("Where is my parcel"), view->document()->characterCount() - 1, QTextDocument::FindBackward);
        if (found.isNull())
            return std::nullopt;
        const QRect rect = view->cursorRect(found);
        if (!view->viewport()->rect().contains(rect.center()))
            return std::nullopt;
        return QPoint(20, rect.center().y());
    }

    int keptLines() const
    {
        int lines = 0;
        for (QTextBlock block = m_pane->transcript()->document()->begin(); block.isValid(); block = block.next())
            lines += KvoTovani::chatLineOf(block) ? 1 : 0;
        return lines;
    }

    int hover(QPoint point)
    {
        QWidget* viewport = m_pane->transcript()->viewport();
        const QPoint at = point + QPoint(m_moves++ % 2, 0);
        QMouseEvent event(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &event);
        return m_moves;
    }

private:
    std::unique_ptr<KvoTovani::ChatWidget> m_pane;
    int m_added = 0;
    int m_moves = 0;
    int m_lastOld = 0;
};

// What the heap holds: the arena's blocks in use and the mapped ones.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The heap `make` leaves in use, in bytes.
template <class Make>
double heapOf(Make make)
{
    const double before = static_cast<double>(mallinfo2().uordblks);
    make();
    return static_cast<double>(mallinfo2().uordblks) - before;
}

void bm_add_line_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    Chat small(100);
    Chat large(10000);
    bench::report_growth(
        state, small, large, [](Chat& chat) { return chat.addLine(); },
        [](Chat& chat) { chat.removeAddedLine(); });

    std::unique_ptr<Chat> empty;
    const double emptyPane = heapOf([&] { empty = std::make_unique<Chat>(0); });
    std::unique_ptr<Chat> kept;
    const double keptPane = heapOf([&] { kept = std::make_unique<Chat>(400); });
    state.counters["bytes_per_line"] = (keptPane - emptyPane) / kept->keptLines();
}

// One pane with one line of 100,000 ordinary characters, and one with 500
// ordinary lines of forty characters, each laid out, beyond an empty pane:
// what a character and a block hold, and each over the figure
// TranscriptShare counts it at.
void bm_transcript_heap(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    const QString words = QStringLiteral("word ").repeated(20000);
    constexpr int shortLines = 500;
    const auto shortLine = [](int number) {
        return QStringLiteral("Where is my parcel %1? I ordered it.").arg(number, 4, 10, QLatin1Char('0'));
    };
    // The first panes fill the program's font and glyph caches, which stay.
    {
        const Chat warmLong(1, [&](int) { return words; });
        const Chat warmShort(shortLines, shortLine);
    }
    double perCharacter = 0;
    double perBlock = 0;
    for (auto _ : state) {
        std::unique_ptr<Chat> empty;
        const double emptyPane = heapOf([&] { empty = std::make_unique<Chat>(0); });
        std::unique_ptr<Chat> longLine;
        const double longPane = heapOf([&] { longLine = std::make_unique<Chat>(1, [&](int) { return words; }); });
        std::unique_ptr<Chat> shortOnes;
        const double shortPane = heapOf([&] { shortOnes = std::make_unique<Chat>(shortLines, shortLine); });
        const double shortCharacters = static_cast<double>(shortLines) * static_cast<double>(shortLine(0).size());
        // Both panes hold characters and blocks: one equation each.
        perCharacter = (longPane - emptyPane - (shortPane - emptyPane) / shortLines) /
            (static_cast<double>(words.size()) - shortCharacters / shortLines);
        perBlock = (shortPane - emptyPane - perCharacter * shortCharacters) / shortLines;
    }
    state.counters["bytes_per_character"] = perCharacter;
    state.counters["bytes_per_block"] = perBlock;
    const double countedCharacter = KvoTovani::TranscriptShare::bytesPerCharacter;
    const double countedBlock = KvoTovani::TranscriptShare::bytesPerBlock;
    state.counters["character_over_counted"] = perCharacter / countedCharacter;
    state.counters["counted_over_character"] = countedCharacter / perCharacter;
    state.counters["block_over_counted"] = perBlock / countedBlock;
    state.counters["counted_over_block"] = countedBlock / perBlock;
}

void bm_lines_giving_way(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    constexpr int chats = 300;
    const QString words = QStringLiteral("word ").repeated(20000);
    KvoTovani::Connections* registry = KvoTovani::connections();
    auto* status = new KvoTovani::ConnectionStatus();
    const int id = registry->addConnection(new KvoTovani::Connection(status, [](const QString&) {}), 1);
    status->setId(id);
    const std::shared_ptr<KvoTovani::ByteLedger> ledger = registry->connection_state(id)->m_ledger;
    for (auto _ : state) {
        std::vector<std::unique_ptr<KvoTovani::ChatWidget>> panes;
        for (int chat = 0; chat < chats; ++chat) {
            auto* data = new KvoTovani::ChatWidgetData(id, QStringLiteral("c%1").arg(chat));
            panes.push_back(std::make_unique<KvoTovani::ChatWidget>(data));
            data->setParent(panes.back().get());
            panes.back()->resize(600, 500);
        }
        QApplication::processEvents();
        const double heap = heapOf([&] {
            for (int chat = 0; chat < chats; ++chat)
                panes[chat]->addLine(QDateTime::fromSecsSinceEpoch(1000 + chat), QString::number(chat) + words);
            // Giving way waits for the event loop.
            QApplication::processEvents();
            QApplication::processEvents();
        });
        int kept = 0;
        for (const auto& pane : panes)
            kept += pane->transcript()->document()->characterCount() > words.size() ? 1 : 0;
        state.counters["ledger_MB"] = static_cast<double>(ledger->held()) / 1e6;
        state.counters["heap_MB"] = heap / 1e6;
        state.counters["heap_per_ledger"] = heap / static_cast<double>(ledger->held());
        state.counters["kept_lines"] = kept;
    }
    registry->removeConnection(id);
}

// Lines of 100,000 ordinary characters to one open chat, faster than the
// layout gate measures them: payloads of some 4 MB reach a seam connection
// as the transport takes them (never more than its received bound
// waiting), through the registry's dispatch, to the chat tabs. Counters:
// "peak_MB", the most the heap held beyond what it held before, sampled as
// each line arrives (goal: below 100 MB); "queued_MB", the most the
// connection's gate queue counted then.
void bm_lines_faster_than_the_gate(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    constexpr int lines = 600;
    constexpr int linesPerPayload = 40;
    const QString words = QStringLiteral("word ").repeated(20000);
    KvoTovani::Connections* registry = KvoTovani::connections();
    auto* status = new KvoTovani::ConnectionStatus();
    const int id = registry->addConnection(new KvoTovani::Connection(status, [](const QString&) {}), 1);
    status->setId(id);
    KvoTovani::Connection* seam = registry->connection(id);
    KvoTovani::ConnectionState* model = registry->connection_state(id);
    model->logged_in = true;
    model->mychats.insert(QStringLiteral("c1"));
    const auto payload = [&](int first) {
        QByteArray bytes;
        for (int number = first; number < first + linesPerPayload; ++number) {
            for (const QString& part :
                 {QStringLiteral("!chat-line"), QStringLiteral("c1"), QString::number(number) + words,
                  QStringLiteral("1700000000"), QStringLiteral("them"), QStringLiteral("0")})
                bytes += KvoTovani::encodeLine(part);
        }
        return bytes;
    };
    for (auto _ : state) {
        KvoTovani::ChatsWidget tabs;
        tabs.resize(800, 600);
        tabs.show();
        tabs.openChat(id, QStringLiteral("c1"));
        while (!tabs.paneOf(id, QStringLiteral("c1")))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double before = heapBytes();
        double peak = 0;
        qint64 queued = 0;
        int arrived = 0;
        QObject probe;
        QObject::connect(registry, &KvoTovani::Connections::chatLine, &probe, [&] {
            ++arrived;
            peak = std::max(peak, heapBytes() - before);
            queued = std::max(queued, model->m_waitingLines->bytes());
        });
        int sent = 0;
        QTimer feeder;
        feeder.setInterval(1);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            if (sent < lines && seam->queuedBytes() < KvoTovani::protocolLimits().receivedQueueBytes) {
                seam->receiveOnSeam(payload(sent));
                sent += linesPerPayload;
            }
        });
        feeder.start();
        QElapsedTimer spent;
        spent.start();
        while ((arrived < lines || KvoTovani::layoutGate().waiting() > 0) && spent.elapsed() < 600'000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (arrived < lines)
            state.SkipWithError("not every line arrived");
        state.counters["peak_MB"] = peak / 1e6;
        state.counters["queued_MB"] = static_cast<double>(queued) / 1e6;
    }
    registry->removeConnection(id);
    QApplication::processEvents();
}

void bm_hover_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    Chat small(100);
    Chat large(10000);
    bench::report_growth(state, small, large, [](Chat& chat) { return chat.hover(chat.tablePoint()); });
}

// The same over a line of plain text, where most of a transcript's lines are.
void bm_hover_plain_line_growth(benchmark::State& state)
{
    bench::ensure_offscreen_application<QApplication>("bench_chat_pane");
    Chat small(100);
    Chat large(10000);
    const std::optional<QPoint> smallPoint = small.plainPoint();
    const std::optional<QPoint> largePoint = large.plainPoint();
    if (!smallPoint || !largePoint) {
        state.SkipWithError("no plain line in sight");
        return;
    }
    bench::report_growth(state, small, large,
                         [&](Chat& chat) { return chat.hover(&chat == &small ? *smallPoint : *largePoint); });
}

BENCHMARK(bm_add_line_growth)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_hover_growth)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_hover_plain_line_growth)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_transcript_heap)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_lines_giving_way)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bm_lines_faster_than_the_gate)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
