#include "model/tovani_layout_gate.h"

#include "model/tovani_html_bounds.h"
#include "model/tovani_html_markers.h"

#include "core/qtutils_text_resources.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <array>
#include <ctime>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

// Pieces of one key measured at once: a chat's lines go on while one of
// them takes long, and one chat never takes every worker.
constexpr int piecesInFlight = 2;

// Qt finds an image's format by asking its image handlers, loaded on the
// first image the program reads: no cost of the piece that names the
// program's own picture first.
void warmUpImages()
{
    static const bool loaded = [] {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::transparent);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        pixel.save(&png, "PNG");
        return !QImage::fromData(png.data()).isNull();
    }();
    (void)loaded;
}

// Qt keeps its font engines per thread: the first text a worker lays out
// in a font loads them, which the window, where they are loaded, never
// pays again. Loaded before measuring, for the font and its bold and
// italic faces.
void warmUp(const QFont& font)
{
    warmUpImages();
    thread_local QList<QFont> warmed;
    if (warmed.contains(font))
        return;
    QTextDocument document;
    document.setDefaultFont(font);
    document.setHtml(QStringLiteral("x <b>x</b> <i>x</i> <b><i>x</i></b> <a href=\"x\">x</a>"));
    document.setTextWidth(100);
    document.documentLayout()->documentSize();
    if (warmed.size() > 8)
        warmed.clear();
    warmed << font;
}

void appendShown(QString& out, QStringView text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("<br>");
        else if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
}

// Longest piece that is plainly cheap, when its markup is plain, and the
// longest that counts as short.
constexpr qsizetype plainPieceLength = 2048;
// Links of a plainly cheap piece: each is a format of its own.
constexpr int plainLinks = 4;
// The parts a long piece is measured on first: a piece of the longest text
// the bounds let through, however dear, costs well within 100 ms in a part
// this long, its start too.
constexpr qsizetype partLength = 4096;
// Longer pieces are measured on parts of their text first.
constexpr qsizetype probedLength = 2 * partLength;
// A first measuring this far over the budget is no font's first load: the
// piece is not measured again.
constexpr qint64 warmRetryFactor = 4;
// A simplified piece is measured whole, for its document's budget.
constexpr qint64 documentLayoutLimit = 1'000'000'000;

}  // namespace

qint64 threadTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool isPlainlyCheap(QStringView html)
{
    if (html.size() > plainPieceLength)
        return false;
    static constexpr std::array<const char*, 8> plainTags = {"b", "i", "u", "em", "strong", "br", "p", "a"};
    int links = 0;
    for (qsizetype at = html.indexOf(QLatin1Char('<')); at >= 0; at = html.indexOf(QLatin1Char('<'), at + 1)) {
        if (lineMarkerAt(html, at) >= 0)
            continue;
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        if (end < 0)
            return false;
        QStringView tag = html.mid(at + 1, end - at - 1);
        const bool closing = tag.startsWith(QLatin1Char('/'));
        if (closing)
            tag = tag.mid(1);
        if (tag.endsWith(QLatin1Char('/')))
            tag.chop(1);
        tag = tag.trimmed();
        const qsizetype blank = tag.indexOf(QLatin1Char(' '));
        const QStringView name = blank < 0 ? tag : tag.left(blank);
        if (std::none_of(plainTags.begin(), plainTags.end(),
                         [name](const char* plain) { return name == QLatin1String(plain); }))
            return false;
        if (name == QLatin1String("a") && !closing && ++links > plainLinks)
            return false;
        // A link's address is all it may carry, as one quoted value; any
        // other plain tag nothing.
        if (blank >= 0) {
            const QStringView attributes = tag.mid(blank + 1).trimmed();
            if (closing || name != QLatin1String("a") || !attributes.startsWith(QLatin1String("href=\"")) ||
                !attributes.endsWith(QLatin1Char('"')) || attributes.size() < 7 ||
                attributes.mid(6, attributes.size() - 7).contains(QLatin1Char('"')))
                return false;
        }
        at = end;
    }
    return true;
}

LayoutCost measureLayout(const QString& html, const LayoutWidths& widths, qint64 budgetNs)
{
    warmUp(widths.font);
    LayoutCost cost;
    qint64 layouts = 0;
    const qint64 start = threadTimeNs();
    {
        QtUtils::OwnResourcesDocument document;
        document.setDefaultFont(widths.font);
        document.setHtml(html);
        cost.importNs = threadTimeNs() - start;
        cost.characters = document.characterCount();
        cost.blocks = document.blockCount();
        cost.namesOutside = document.namesOutsideResources();
        if (cost.importNs > budgetNs)
            return cost;
        const std::array<qreal, 2> sizes = {widths.narrowest, widths.widest};
        for (const qreal width : std::span(sizes).first(widths.widest > widths.narrowest ? 2 : 1)) {
            const qint64 before = threadTimeNs();
            document.setTextWidth(width);
            const qreal height = document.documentLayout()->documentSize().height();
            const qint64 took = threadTimeNs() - before;
            layouts += took;
            cost.layoutNs = std::max(cost.layoutNs, took);
            if (width == widths.narrowest)
                cost.height = height;
            // Over the budget already: the other width would only take as long again.
            if (cost.importNs + cost.layoutNs > budgetNs)
                return cost;
        }
        cost.laidOut = true;
    }
    // The document's end is paid too, where the view replaces or drops it.
    cost.importNs = threadTimeNs() - start - layouts;
    return cost;
}

QString simplifiedMark()
{
    return QLatin1Char('[') + QCoreApplication::translate("KvoTovani::LayoutGate", "line simplified") +
        QLatin1Char(']');
}

QString simplifiedHtml(const QString& html, const QtUtils::TextLimits& limits)
{
    HtmlPlainText plain = readHtmlPlainText(html);
    while (plain.text.endsWith(QLatin1Char('\n')) || plain.text.endsWith(QLatin1Char(' ')))
        plain.text.chop(1);
    const qsizetype kept = QtUtils::cutWithinBounds(plain.text, limits).length;
    const QString mark = QLatin1Char(' ') + simplifiedMark();
    // The mark ends the text proper, where notifications and searches read it.
    qsizetype markAt = -1;
    for (qsizetype index = qsizetype(plain.markers.size()) - 1; index >= 0; --index) {
        if (plain.markers[size_t(index)].second == textEnd - firstPlaceholder) {
            markAt = index;
            break;
        }
    }
    QString out;
    out.reserve(kept + kept / 8 + 64);
    qsizetype from = 0;
    for (qsizetype index = 0; index < qsizetype(plain.markers.size()); ++index) {
        const auto& [position, marker] = plain.markers[size_t(index)];
        const qsizetype to = std::min(position, kept);
        if (to > from)
            appendShown(out, QStringView(plain.text).mid(from, to - from));
        from = std::max(from, to);
        if (index == markAt) {
            if (kept < plain.text.size() && position > kept)
                out += QChar(0x2026);
            out += mark.toHtmlEscaped();
        }
        out += lineMarkers[size_t(marker)];
    }
    if (kept > from)
        appendShown(out, QStringView(plain.text).mid(from, kept - from));
    if (markAt < 0) {
        if (kept < plain.text.size())
            out += QChar(0x2026);
        out += mark.toHtmlEscaped();
    }
    return out;
}

GatedHtml gateHtml(const QString& html, const LayoutWidths& widths)
{
    if (widths.boundFirst) {
        LayoutWidths bounded = widths;
        bounded.boundFirst = false;
        GatedHtml gated = gateHtml(boundHtml(html, widths.bounds).html, bounded);
        gated.withinBounds = true;
        return gated;
    }
    const auto simplified = [&html, &widths] {
        // Bounded here, off the window's thread: the view shows it as it
        // comes, as it shows a piece that came within the bounds.
        GatedHtml simple{boundHtml(simplifiedHtml(html, widths.plainLimits), widths.bounds).html, {}, true};
        // Plain text in one font takes no longer at a wider width, where
        // it has fewer rows: its narrowest layout is its costliest.
        LayoutWidths narrowest = widths;
        narrowest.widest = widths.narrowest;
        simple.cost = measureLayout(simple.html, narrowest, documentLayoutLimit);
        return simple;
    };
    // What a piece costs grows with its text, and a measuring cannot stop
    // halfway: a long piece is measured on parts first, so one far over the
    // budget is found at a part of its cost, wherever that cost sits.
    if (html.size() > probedLength) {
        // Its start as the static bounds cut it, its structure kept
        // (tables around all of it)...
        HtmlLimits start = widths.bounds;
        start.text.maxCharacters = partLength;
        const QString probe = boundHtml(html, start).html;
        if (probe.size() < html.size()) {
            const LayoutCost cost = measureLayout(probe, widths, widths.budgetNs);
            if (!cost.laidOut || cost.shownNs() > widths.budgetNs)
                return simplified();
        }
        // ...then parts over all of it, each cut where a tag begins and
        // bounded on its own, until their sum passes the budget.
        qint64 spent = 0;
        for (qsizetype from = 0; from < html.size();) {
            qsizetype to = html.indexOf(QLatin1Char('<'), std::min(html.size(), from + partLength));
            if (to < 0)
                to = html.size();
            const QString part = boundHtml(html.mid(from, to - from), widths.bounds).html;
            from = to;
            const LayoutCost cost = measureLayout(part, widths, widths.budgetNs - spent);
            spent += cost.shownNs();
            if (!cost.laidOut || spent > widths.budgetNs)
                return simplified();
        }
    }
    GatedHtml gated{html, measureLayout(html, widths, widths.budgetNs), false};
    // Over the budget, once more: the first layout of a font or a script
    // on this worker loaded what the window has loaded long ago.
    if (!(gated.cost.laidOut && gated.cost.shownNs() <= widths.budgetNs) &&
        gated.cost.shownNs() <= warmRetryFactor * widths.budgetNs)
        gated.cost = measureLayout(html, widths, widths.budgetNs);
    if (gated.cost.laidOut && gated.cost.shownNs() <= widths.budgetNs)
        return gated;
    const GatedHtml simple = simplified();
    // Plain text that costs about as much as the piece (as far as it was
    // measured): the cost is its text's, and the formatting may stay.
    if (simple.cost.laidOut && 2 * simple.cost.shownNs() >= gated.cost.shownNs())
        return gated;
    return simple;
}

struct LayoutGate::Outbox {
    QMutex lock;
    LayoutGate* gate = nullptr;
};

namespace {

// A piece on its way to a worker, as values, with the outbox of its gate.
struct GateTask {
    std::shared_ptr<LayoutGate::Outbox> outbox;
    QString key;
    quint64 serial = 0;
    bool longPiece = false;
    QString html;
    LayoutWidths widths;
    QString font;
};

// The pieces handed to the workers, one taken by each task a pool runs:
// handed over under this lock, which the thread sanitizer sees, while the
// pool's own hand-over of a task between its threads it cannot see, so the
// task carries nothing. Never destroyed: a pool's thread may take a piece
// while the program ends.
struct GateTasks {
    QMutex lock;
    std::deque<GateTask> tasks;
};

GateTasks& gateTasks()
{
    static auto* tasks = new GateTasks;
    return *tasks;
}

}  // namespace

LayoutGate::LayoutGate(QObject* parent, int workers)
    : QObject(parent),
      m_workers(workers > 0 ? workers : std::clamp(QThread::idealThreadCount() / 2, 2, 4)),
      m_outbox(std::make_shared<Outbox>())
{
    m_outbox->gate = this;
    m_pool.setMaxThreadCount(m_workers);
    m_pool.setObjectName(QStringLiteral("KvoTovani::LayoutGate"));
}

LayoutGate::~LayoutGate()
{
    {
        const QMutexLocker locker(&m_outbox->lock);
        m_outbox->gate = nullptr;
    }
    // Not cleared: each task the pool holds takes one piece from the shared
    // queue, and a piece left there would go to the next gate's task. A
    // task whose piece's gate is gone ends at once; a running piece within
    // what the static bounds let through. The documents it lays out need
    // the application's fonts.
    m_pool.waitForDone();
}

void LayoutGate::push(const QString& key, Piece piece)
{
    auto queue = m_queues.find(key);
    if (queue == m_queues.end()) {
        queue = m_queues.insert(key, Queue());
        const qsizetype line = key.indexOf(QLatin1Char('\n'));
        queue->group = line < 0 ? key : key.left(line);
    }
    queue->pieces.push_back(std::move(piece));
}

void LayoutGate::submit(const QString& key, QString html, const LayoutWidths& widths, QObject* context, Shown shown)
{
    Piece piece;
    piece.serial = ++m_serial;
    piece.context = context;
    piece.widths = widths;
    piece.rank = isPlainlyCheap(html) ? Rank::PlainlyCheap : html.size() <= plainPieceLength ? Rank::Short : Rank::Long;
    // Text in one family, without tables or pictures, takes no longer at a
    // wider width, where it has fewer rows: its narrowest layout is its
    // costliest.
    if (piece.rank == Rank::PlainlyCheap)
        piece.widths.widest = piece.widths.narrowest;
    piece.shown = std::move(shown);
    if (piece.rank == Rank::PlainlyCheap && widths.timedWhereShown) {
        piece.gated.html = std::move(html);
        piece.gated.measured = false;
        piece.started = true;
        piece.ready = true;
        push(key, std::move(piece));
        // From the event loop, as a measured piece is; behind the key's
        // earlier pieces still being measured.
        QMetaObject::invokeMethod(
            this, [this, key] { handBack(key); }, Qt::QueuedConnection);
        return;
    }
    piece.html = std::move(html);
    push(key, std::move(piece));
    startPieces();
}

void LayoutGate::after(const QString& key, QObject* context, Then then)
{
    Piece step;
    step.serial = ++m_serial;
    step.context = context;
    step.then = std::move(then);
    step.started = true;
    step.ready = true;
    push(key, std::move(step));
    // Handed back from the event loop, as a piece is, so a caller's state
    // is never changed under it.
    QMetaObject::invokeMethod(
        this, [this, key] { handBack(key); }, Qt::QueuedConnection);
}

void LayoutGate::forget(const QString& key)
{
    m_queues.remove(key);
}

qsizetype LayoutGate::waiting() const
{
    qsizetype count = 0;
    for (const Queue& queue : m_queues)
        count += qsizetype(queue.pieces.size());
    return count;
}

void LayoutGate::measured(const QString& key, quint64 serial, bool longPiece, const GatedHtml& gated)
{
    --m_running;
    if (longPiece)
        --m_runningLong;
    const auto queue = m_queues.find(key);
    if (queue != m_queues.end()) {
        std::deque<Piece>& pieces = queue->pieces;
        const auto piece = std::lower_bound(pieces.begin(), pieces.end(), serial,
                                            [](const Piece& queued, quint64 wanted) { return queued.serial < wanted; });
        // A key forgotten and used again holds none of the old pieces.
        if (piece != pieces.end() && piece->serial == serial && !piece->ready) {
            piece->gated = gated;
            piece->ready = true;
            --queue->inFlight;
            handBack(key);
        }
    }
    startPieces();
}

void LayoutGate::handBack(const QString& key)
{
    auto queue = m_queues.find(key);
    // The front goes back first; a callback may submit to this key or any
    // other, or forget it, so the queue is looked up again after each.
    while (queue != m_queues.end() && !queue->pieces.empty() && queue->pieces.front().ready) {
        Piece piece = std::move(queue->pieces.front());
        queue->pieces.pop_front();
        if (queue->unstarted > 0)
            --queue->unstarted;
        if (queue->pieces.empty())
            m_queues.erase(queue);
        if (piece.context) {
            if (piece.then)
                piece.then();
            else if (piece.shown)
                piece.shown(piece.gated);
        }
        queue = m_queues.find(key);
    }
}

void LayoutGate::startPieces()
{
    const int longWorkers = std::max(1, m_workers - 1);
    while (m_running < m_workers) {
        // The first piece of each key that may start now; the keys are few
        // (chats and panes), each looked at once per start.
        QString bestKey;
        Queue* best = nullptr;
        std::tuple<Rank, quint64, quint64, quint64> bestOrder;
        for (auto queue = m_queues.begin(); queue != m_queues.end(); ++queue) {
            std::deque<Piece>& pieces = queue->pieces;
            while (queue->unstarted < pieces.size() && pieces[queue->unstarted].started)
                ++queue->unstarted;
            if (queue->unstarted >= pieces.size() || queue->inFlight >= piecesInFlight)
                continue;
            const Piece& next = pieces[queue->unstarted];
            if (next.rank == Rank::Long && m_runningLong >= longWorkers)
                continue;
            const std::tuple<Rank, quint64, quint64, quint64> order{next.rank, m_groupTurns.value(queue->group),
                                                                    queue->lastTurn, next.serial};
            if (!best || order < bestOrder) {
                best = &*queue;
                bestKey = queue.key();
                bestOrder = order;
            }
        }
        if (!best)
            return;
        start(bestKey, *best);
    }
}

void LayoutGate::start(const QString& key, Queue& queue)
{
    Piece& piece = queue.pieces[queue.unstarted];
    piece.started = true;
    ++queue.unstarted;
    ++queue.inFlight;
    queue.lastTurn = ++m_turn;
    m_groupTurns.insert(queue.group, m_turn);
    const bool longPiece = piece.rank == Rank::Long;
    ++m_running;
    if (longPiece)
        ++m_runningLong;
    // The worker's font shares nothing with the window's: Qt caches what a
    // font resolves to in the font itself, and a default font is the
    // application's. The piece's text is the worker's from here.
    GateTask handed{m_outbox, key, piece.serial, longPiece, std::exchange(piece.html, {}), piece.widths,
                    piece.widths.font.toString()};
    handed.widths.font = QFont(QString());
    {
        const QMutexLocker locker(&gateTasks().lock);
        gateTasks().tasks.push_back(std::move(handed));
    }
    m_pool.start([] {
        GateTask task;
        {
            const QMutexLocker locker(&gateTasks().lock);
            task = std::move(gateTasks().tasks.front());
            gateTasks().tasks.pop_front();
        }
        {
            const QMutexLocker locker(&task.outbox->lock);
            if (!task.outbox->gate)
                return;
        }
        task.widths.font.fromString(task.font);
        const GatedHtml gated = gateHtml(task.html, task.widths);
        const QMutexLocker locker(&task.outbox->lock);
        if (LayoutGate* gate = task.outbox->gate) {
            QMetaObject::invokeMethod(
                gate,
                [gate, pieceKey = std::move(task.key), pieceSerial = task.serial, pieceLong = task.longPiece, gated] {
                    gate->measured(pieceKey, pieceSerial, pieceLong, gated);
                },
                Qt::QueuedConnection);
        }
    });
}

namespace {

QPointer<LayoutGate>& programGate()
{
    static QPointer<LayoutGate> gate;
    return gate;
}

// Post routines run first in the application's destructor, before Qt
// clears the application's palette and fonts, which the documents being
// measured read on the workers; as a child of the application the gate
// would only go after them.
void endProgramGate()
{
    delete programGate();
}

}  // namespace

LayoutGate& layoutGate()
{
    QPointer<LayoutGate>& gate = programGate();
    if (!gate) {
        gate = new LayoutGate(QCoreApplication::instance());
        qRemovePostRoutine(endProgramGate);
        qAddPostRoutine(endProgramGate);
    }
    return *gate;
}

}  // namespace KvoTovani
