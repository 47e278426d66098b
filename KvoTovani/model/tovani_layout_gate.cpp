#include "model/tovani_layout_gate.h"

#include "model/tovani_html_bounds.h"
#include "model/tovani_html_markers.h"

#include "core/qtutils_text_resources.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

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
// Plain text still over the budget after this many cuts is cut to the
// shortest start at once.
constexpr int maxCutTries = 6;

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

QString cutMark(WholeText where)
{
    // The brackets stay out of the translated text, whose leading bracket
    // the translation engine would read as a note to translators.
    QString text;
    switch (where) {
    case WholeText::InChatHistory:
        text = QCoreApplication::translate("KvoTovani::LayoutGate", "the rest is in the chat's history");
        break;
    case WholeText::InSavedChat:
        text = QCoreApplication::translate("KvoTovani::LayoutGate", "the rest is in the chat saved to a file");
        break;
    case WholeText::NotKept:
        text = QCoreApplication::translate("KvoTovani::LayoutGate", "the rest is not shown");
        break;
    }
    return QLatin1Char('[') + text + QLatin1Char(']');
}

namespace {

// Whether a measured form may be shown as it is: laid out whole, within
// the view's budget.
bool fitsBudget(const LayoutCost& cost, const LayoutWidths& widths)
{
    return cost.laidOut && cost.shownNs() <= widths.budgetNs;
}

// The piece's plain text, without the blanks and rows it ends with; with
// maxText, as far as readHtmlPlainText reads it so.
HtmlPlainText plainTextOf(QStringView html, qsizetype maxText = -1)
{
    HtmlPlainText plain = readHtmlPlainText(html, maxText);
    if (maxText >= 0 && plain.text.size() > maxText)
        return plain;
    while (plain.text.endsWith(QLatin1Char('\n')) || plain.text.endsWith(QLatin1Char(' ')))
        plain.text.chop(1);
    return plain;
}

// Which markers stand where another of their kind stands after them, with
// no text between: they mark nothing, and a line of markers alone (or all
// of those past the cut, which stand at its end) would be written whole.
std::vector<bool> repeatedMarkers(const HtmlPlainText& plain, qsizetype kept)
{
    std::vector<bool> repeated(plain.markers.size());
    std::array<bool, lineMarkers.size()> later{};
    for (size_t index = plain.markers.size(); index-- > 0;) {
        const auto& [position, marker] = plain.markers[index];
        const bool sameSpot = index + 1 < plain.markers.size() &&
            std::min(plain.markers[index + 1].first, kept) == std::min(position, kept);
        if (!sameSpot)
            later.fill(false);
        repeated[index] = later[size_t(marker)];
        later[size_t(marker)] = true;
    }
    return repeated;
}

// The first `kept` characters of the plain text as HTML, the markers where
// they stand (one of a kind where several stand together), "…" where the
// text was cut, and `marks` at the end of the text proper (or of all).
QString writePlain(const HtmlPlainText& plain, qsizetype kept, const QString& marks)
{
    // The marks end the text proper, where notifications and searches read it.
    qsizetype markAt = -1;
    for (qsizetype index = qsizetype(plain.markers.size()) - 1; index >= 0; --index) {
        if (plain.markers[size_t(index)].second == textEnd - firstPlaceholder) {
            markAt = index;
            break;
        }
    }
    const std::vector<bool> repeated = repeatedMarkers(plain, kept);
    const QString mark = QLatin1Char(' ') + marks.toHtmlEscaped();
    QString out;
    out.reserve(kept + kept / 8 + mark.size() + 64);
    qsizetype from = 0;
    for (qsizetype index = 0; index < qsizetype(plain.markers.size()); ++index) {
        if (repeated[size_t(index)])
            continue;
        const auto& [position, marker] = plain.markers[size_t(index)];
        const qsizetype to = std::min(position, kept);
        if (to > from)
            appendShown(out, QStringView(plain.text).mid(from, to - from));
        from = std::max(from, to);
        if (index == markAt) {
            if (kept < plain.text.size() && position > kept)
                out += QChar(0x2026);
            out += mark;
        }
        out += lineMarkers[size_t(marker)];
    }
    if (kept > from)
        appendShown(out, QStringView(plain.text).mid(from, kept - from));
    if (markAt < 0) {
        if (kept < plain.text.size())
            out += QChar(0x2026);
        out += mark;
    }
    return out;
}

qsizetype keptWithin(const QString& text, QtUtils::TextLimits limits, qsizetype most)
{
    limits.maxCharacters = std::min(limits.maxCharacters, most);
    return QtUtils::cutWithinBounds(text, limits).length;
}

QString cutMarks(WholeText where)
{
    return simplifiedMark() + QLatin1Char(' ') + cutMark(where);
}

// The piece's plain text, measured, and where that is over the budget its
// start that fits in it, down to plainPieceLength characters, which cost
// what a plainly cheap piece does.
GatedHtml plainWithinBudget(const QString& html, const LayoutWidths& widths)
{
    const HtmlPlainText plain = plainTextOf(html);
    // Plain text in one font takes no longer at a wider width, where it
    // has fewer rows: its narrowest layout is its costliest.
    LayoutWidths narrowest = widths;
    narrowest.widest = widths.narrowest;
    // Bounded here, off the window's thread: the view shows it as it comes,
    // as it shows a piece that came within the bounds.
    const auto measured = [&](qsizetype kept, bool cut) {
        GatedHtml simple;
        simple.html =
            boundHtml(writePlain(plain, kept, cut ? cutMarks(widths.wholeText) : simplifiedMark()), widths.bounds).html;
        // The shortest start is measured whole, whatever it costs: its cost
        // is what its document counts, so it is not to carry the first load
        // of a font on this worker either, which is measured again without.
        const bool shortest = kept <= plainPieceLength;
        simple.cost =
            measureLayout(simple.html, narrowest, shortest ? std::numeric_limits<qint64>::max() : widths.budgetNs);
        if (shortest && simple.cost.shownNs() > widths.budgetNs)
            simple.cost = measureLayout(simple.html, narrowest, std::numeric_limits<qint64>::max());
        simple.simplified = true;
        simple.cut = cut;
        return simple;
    };
    const qsizetype whole = keptWithin(plain.text, widths.plainLimits, plain.text.size());
    qsizetype kept = whole;
    // A long text is measured on its start first, and what its cost says
    // fits is tried before the whole: one layout of all of it may take
    // seconds.
    if (whole > probedLength) {
        const qsizetype probed = keptWithin(plain.text, widths.plainLimits, partLength);
        const GatedHtml start = measured(probed, true);
        if (fitsBudget(start.cost, widths)) {
            const double share = double(widths.budgetNs) / double(std::max<qint64>(start.cost.shownNs(), 1));
            kept = std::clamp(qsizetype(share * 0.8 * double(probed)), plainPieceLength, whole);
        } else {
            kept = plainPieceLength;
        }
        kept = keptWithin(plain.text, widths.plainLimits, kept);
    }
    GatedHtml simple = measured(kept, kept < whole);
    // Its cost is at least what was measured before measuring stopped, and
    // grows with the text: each try keeps less, by what the last one cost.
    for (int tried = 1; !fitsBudget(simple.cost, widths) && kept > plainPieceLength; ++tried) {
        const double share = double(widths.budgetNs) / double(std::max<qint64>(simple.cost.shownNs(), 1));
        const qsizetype most =
            tried >= maxCutTries ? plainPieceLength : std::max(plainPieceLength, qsizetype(share * 0.8 * double(kept)));
        const qsizetype next = keptWithin(plain.text, widths.plainLimits, std::min(most, kept * 4 / 5));
        if (next >= kept)
            break;
        kept = next;
        simple = measured(kept, true);
    }
    return simple;
}

}  // namespace

QString simplifiedHtml(const QString& html, const QtUtils::TextLimits& limits)
{
    const HtmlPlainText plain = plainTextOf(html);
    return writePlain(plain, QtUtils::cutWithinBounds(plain.text, limits).length, simplifiedMark());
}

QString plainestHtml(QStringView html, const LayoutWidths& widths)
{
    // Its start only: the rest of a long line is never read as text.
    const HtmlPlainText plain = plainTextOf(html, plainPieceLength);
    qsizetype kept = keptWithin(plain.text, widths.plainLimits, plainPieceLength);
    QString out;
    for (;;) {
        const bool cut = kept < plain.text.size();
        out =
            boundHtml(writePlain(plain, kept, cut ? cutMarks(widths.wholeText) : simplifiedMark()), widths.bounds).html;
        // Escapes and rows take more room than their characters; the marks
        // and markers fit in what is left at any rate.
        if (out.size() <= plainPieceLength || kept == 0)
            return out;
        kept = keptWithin(plain.text, widths.plainLimits,
                          std::min(kept - 1, qsizetype(double(kept) * plainPieceLength / double(out.size()) * 0.9)));
    }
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
                return plainWithinBudget(html, widths);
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
                return plainWithinBudget(html, widths);
        }
    }
    GatedHtml gated{html, measureLayout(html, widths, widths.budgetNs), false};
    // Over the budget, once more: the first layout of a font or a script
    // on this worker loaded what the window has loaded long ago.
    if (!fitsBudget(gated.cost, widths) && gated.cost.shownNs() <= warmRetryFactor * widths.budgetNs)
        gated.cost = measureLayout(html, widths, widths.budgetNs);
    if (fitsBudget(gated.cost, widths) && !(widths.plainWhenNamingOutside && gated.cost.namesOutside))
        return gated;
    return plainWithinBudget(html, widths);
}

// What the workers measured, taken on the GUI thread under the lock they
// put it in under: the word they post (an event with nothing in it) carries
// no value across the threads, so no value is read there unordered.
struct LayoutGate::Outbox {
    struct Measured {
        QString key;
        quint64 serial = 0;
        bool longPiece = false;
        GatedHtml gated;
    };

    QMutex lock;
    LayoutGate* gate = nullptr;
    std::vector<Measured> results;

    static constexpr QEvent::Type measuredEvent = QEvent::User;
};

namespace {

// Pieces of one key measured at once, and long ones among them: a chat's
// lines go on while one of them takes long, and one chat never takes more
// than one worker for its long lines.
constexpr int piecesInFlight = 2;
constexpr int longPiecesInFlight = 1;

qint64 steadyMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

}  // namespace

LayoutGate::LayoutGate(QObject* parent, int workers, Clock clock)
    : QObject(parent),
      m_workers(workers > 0 ? workers : measuringWorkers()),
      m_clock(clock ? std::move(clock) : Clock(steadyMs)),
      m_outbox(std::make_shared<Outbox>()),
      m_pool(QStringLiteral("KvoTovani::LayoutGate"), m_workers)
{
    m_outbox->gate = this;
    m_sliceTimer.setSingleShot(true);
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &LayoutGate::handBackSlice);
}

LayoutGate::~LayoutGate()
{
    {
        const QMutexLocker locker(&m_outbox->lock);
        m_outbox->gate = nullptr;
    }
    // A job whose gate is gone ends at once; a running piece within what
    // the static bounds let through. The documents it lays out need the
    // application's fonts.
    m_pool.waitForDone();
}

void LayoutGate::push(const QString& key, Piece piece)
{
    auto queue = m_queues.find(key);
    if (queue == m_queues.end()) {
        queue = m_queues.insert(key, Queue());
        const qsizetype line = key.indexOf(QLatin1Char('\n'));
        queue->group = line < 0 ? key : key.left(line);
        ++m_groups[queue->group].queues;
    }
    piece.cameAt = m_turn;
    queue->pieces.push_back(std::move(piece));
}

void LayoutGate::dropQueue(QHash<QString, Queue>::iterator queue)
{
    // A group's turn is kept while it has pieces; a group that comes again
    // takes its turn as one that never started a piece.
    const auto group = m_groups.find(queue->group);
    if (group != m_groups.end() && --group->queues <= 0)
        m_groups.erase(group);
    m_queues.erase(queue);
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
        // Handed back from the event loop, as a measured piece is; behind
        // the key's earlier pieces still being measured.
        piece.gated.html = std::move(html);
        piece.gated.measured = false;
        piece.started = true;
        piece.ready = true;
        push(key, std::move(piece));
        queueHandBack(key);
        return;
    }
    piece.html = std::move(html);
    push(key, std::move(piece));
    startPieces();
}

void LayoutGate::after(const QString& key, QObject* context, Then then)
{
    pushStep(key, context, std::move(then), QString());
}

void LayoutGate::replaceStep(const QString& key, const QString& tag, QObject* context, Then then)
{
    const auto queue = m_queues.find(key);
    if (queue != m_queues.end()) {
        const auto waiting = queue->tagged.constFind(tag);
        if (waiting != queue->tagged.cend()) {
            std::deque<Piece>& pieces = queue->pieces;
            const auto step =
                std::lower_bound(pieces.begin(), pieces.end(), *waiting,
                                 [](const Piece& queued, quint64 wanted) { return queued.serial < wanted; });
            if (step != pieces.end() && step->serial == *waiting) {
                if (size_t(step - pieces.begin()) < queue->unstarted)
                    --queue->unstarted;
                pieces.erase(step);
            }
            queue->tagged.erase(waiting);
            // The step dropped may have been the front, and the queue is
            // never empty here: the new step follows.
        }
    }
    pushStep(key, context, std::move(then), tag);
}

void LayoutGate::pushStep(const QString& key, QObject* context, Then then, const QString& tag)
{
    Piece step;
    step.serial = ++m_serial;
    step.context = context;
    step.then = std::move(then);
    step.tag = tag;
    step.started = true;
    step.ready = true;
    push(key, std::move(step));
    if (!tag.isEmpty())
        m_queues[key].tagged.insert(tag, m_serial);
    // Handed back from the event loop, as a piece is, so a caller's state
    // is never changed under it.
    queueHandBack(key);
}

void LayoutGate::forget(const QString& key)
{
    const auto queue = m_queues.find(key);
    if (queue != m_queues.end())
        dropQueue(queue);
}

qsizetype LayoutGate::waiting() const
{
    qsizetype count = 0;
    for (const Queue& queue : m_queues)
        count += qsizetype(queue.pieces.size());
    return count;
}

bool LayoutGate::event(QEvent* event)
{
    if (event->type() != Outbox::measuredEvent)
        return QObject::event(event);
    takeMeasured();
    return true;
}

void LayoutGate::takeMeasured()
{
    std::vector<Outbox::Measured> results;
    {
        const QMutexLocker locker(&m_outbox->lock);
        results.swap(m_outbox->results);
    }
    for (Outbox::Measured& result : results)
        measured(result.key, result.serial, result.longPiece, std::move(result.gated));
}

void LayoutGate::measured(const QString& key, quint64 serial, bool longPiece, GatedHtml gated)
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
            piece->gated = std::move(gated);
            piece->ready = true;
            --queue->inFlight;
            if (longPiece)
                --queue->longInFlight;
            queueHandBack(key);
        }
    }
    startPieces();
}

void LayoutGate::queueHandBack(const QString& key)
{
    const auto queue = m_queues.constFind(key);
    if (queue == m_queues.cend() || queue->pieces.empty() || !queue->pieces.front().ready)
        return;
    if (!m_readySet.contains(key)) {
        m_readySet.insert(key);
        m_readyKeys.push_back(key);
    }
    if (!m_sliceTimer.isActive())
        m_sliceTimer.start();
}

void LayoutGate::handBackSlice()
{
    const qint64 began = m_clock();
    // One piece of each key in turn: a key with many pieces ready takes
    // its turn again behind the others.
    while (!m_readyKeys.empty() && m_clock() - began < handBackSliceMs) {
        const QString key = std::move(m_readyKeys.front());
        m_readyKeys.pop_front();
        m_readySet.remove(key);
        if (handBackFront(key) && !m_readySet.contains(key)) {
            m_readySet.insert(key);
            m_readyKeys.push_back(key);
        }
    }
    if (!m_readyKeys.empty() && !m_sliceTimer.isActive())
        m_sliceTimer.start();
}

bool LayoutGate::handBackFront(const QString& key)
{
    auto queue = m_queues.find(key);
    // A key forgotten, or its front taken by a replaced step, since.
    if (queue == m_queues.end() || queue->pieces.empty() || !queue->pieces.front().ready)
        return false;
    Piece piece = std::move(queue->pieces.front());
    queue->pieces.pop_front();
    if (queue->unstarted > 0)
        --queue->unstarted;
    if (!piece.tag.isEmpty()) {
        const auto tagged = queue->tagged.constFind(piece.tag);
        if (tagged != queue->tagged.cend() && *tagged == piece.serial)
            queue->tagged.erase(tagged);
    }
    if (queue->pieces.empty())
        dropQueue(queue);
    // A callback may submit to this key or any other, or forget it.
    if (piece.context) {
        if (piece.then)
            piece.then();
        else if (piece.shown)
            piece.shown(piece.gated);
    }
    queue = m_queues.find(key);
    return queue != m_queues.end() && !queue->pieces.empty() && queue->pieces.front().ready;
}

void LayoutGate::setInFront(const QString& key)
{
    m_inFront = key;
}

void LayoutGate::startPieces()
{
    const int longWorkers = std::max(1, m_workers - 1);
    while (m_running < m_workers) {
        // The first piece of each key that may start now; the keys are few
        // (chats and panes), each looked at once per start.
        QString bestKey;
        Queue* best = nullptr;
        std::tuple<Rank, bool, quint64, quint64, quint64> bestOrder;
        for (auto queue = m_queues.begin(); queue != m_queues.end(); ++queue) {
            std::deque<Piece>& pieces = queue->pieces;
            while (queue->unstarted < pieces.size() && pieces[queue->unstarted].started)
                ++queue->unstarted;
            if (queue->unstarted >= pieces.size() || queue->inFlight >= piecesInFlight)
                continue;
            const Piece& next = pieces[queue->unstarted];
            if (next.rank == Rank::Long && (m_runningLong >= longWorkers || queue->longInFlight >= longPiecesInFlight))
                continue;
            const Rank rank = m_turn - next.cameAt >= agedStarts ? Rank::PlainlyCheap : next.rank;
            const std::tuple<Rank, bool, quint64, quint64, quint64> order{
                rank, queue.key() != m_inFront, m_groups.value(queue->group).lastTurn, queue->lastTurn, next.serial};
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
    m_groups[queue.group].lastTurn = m_turn;
    const bool longPiece = piece.rank == Rank::Long;
    ++m_running;
    if (longPiece) {
        ++m_runningLong;
        ++queue.longInFlight;
    }
    // The worker's font shares nothing with the window's: Qt caches what a
    // font resolves to in the font itself, and a default font is the
    // application's. The piece's text is the worker's from here.
    LayoutWidths widths = piece.widths;
    widths.font = QFont(QString());
    m_pool.start([outbox = m_outbox, key, serial = piece.serial, longPiece, html = std::exchange(piece.html, {}),
                  widths = std::move(widths), font = piece.widths.font.toString()]() mutable {
        {
            const QMutexLocker locker(&outbox->lock);
            if (!outbox->gate)
                return;
        }
        widths.font.fromString(font);
        GatedHtml gated = gateHtml(html, widths);
        const QMutexLocker locker(&outbox->lock);
        if (!outbox->gate)
            return;
        // One word for however many results wait: the gate takes them all.
        if (outbox->results.empty())
            QCoreApplication::postEvent(outbox->gate, new QEvent(Outbox::measuredEvent));
        outbox->results.push_back({key, serial, longPiece, std::move(gated)});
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
