// What outside HTML costs where it is paid: Qt's import and layout of it.
// The static bounds (tovani_html_bounds.h) weigh each kind of cost alone,
// while Qt pays them together (pictures between words, tables nested
// around text, one span of a large font over many rows, words of two
// directions), so every piece of outside HTML that a view shows as rich
// text is first imported and laid out off the GUI thread, in a document of
// the view's font at the narrowest and the widest width the view allows,
// its thread time measured. No form of a piece reaches a view unmeasured:
// its cost (LayoutCost) is what the view's document budget counts
// (tovani_document_budget.h), and it is within the view's budget. A piece
// within its budget reaches the view as it is; one over it is measured
// once more, its fonts loaded (a font's first load on a worker is no cost
// of the piece), and if still over shown as its plain text
// (simplifiedHtml), with a short mark; plain text still over the budget
// (a hundred thousand letters of two directions) shows its start, as long
// as fits in the budget, and a second mark says where the whole of it can
// be read (cutMark). A start of plainPieceLength characters costs what a
// plainly cheap piece does, which is never cut further.
//
// A long piece is judged before it is measured whole: first on the start
// of its text, its structure kept, then on parts spread over all of it,
// each bounded on its own, until their sum passes the budget; so a piece
// whose cost sits at its end is known as dear at about the cost of a part.
//
// The measuring document loads what the views load: the program's own
// resources, a clear pixel for anything else (QtUtils::OwnResourcesDocument);
// off the GUI thread Qt's image handler reads images as QImage, never as
// QPixmap.
//
// KvoTovani::LayoutGate runs the measuring on a pool of worker threads and
// hands each piece back on the GUI thread, in the order its key (a chat, a
// pane) received them: one slow piece delays only the pieces of its key.
// A step that must keep its place among a key's pieces (clearing a chat) is
// queued with after(); one that stands for a state, of which only the
// newest matters (a typing notice), with replaceStep(), which drops the
// key's step of the same tag still waiting.
//
// Handing back is the window's own work (a view inserts and lays out what
// it is given), so it goes in slices: each turn of the event loop hands
// back pieces, one key after the other, one piece of each at a time, until
// handBackSliceMs have passed, and the rest waits for the next turn, with
// input and painting between. A batch of any size costs the window a slice
// at a time, and one key's many ready pieces delay another key's by at most
// one piece each.
//
// Workers are shared between keys, not taken first come, first served: the
// next piece to start is a plainly cheap one (isPlainlyCheap: most chat
// lines), then any other short one, then a long one, and among those alike
// the key in front (setInFront: the chat the supporter looks at), then
// the group (the part of a key before its first line feed, a connection)
// and then the key that started a piece least recently; a piece passed
// over for agedStarts starts counts as plainly cheap, so a steady flow of
// short pieces never keeps a long one from starting. A key measures at most
// two pieces at once, one of them long; long pieces never take the last
// worker. So an ordinary line waits at most for the short pieces ahead of
// it in that order, whatever other chats send. layoutGate() is the
// program's one gate, a child of the application, ended as the
// application's destructor begins, before Qt clears the palette and fonts
// the measuring reads. Destroying a gate waits for the pieces being
// measured (each bounded by the static bounds) and drops the rest.
//
// A worker gets values only: the piece, the bounds (LayoutWidths::bounds,
// made where the widths are) and its font's description, from which it
// makes a font of its own; it reads no font, limit or resource of the GUI
// thread's through these functions.
//
// measureLayout, gateHtml, simplifiedHtml and plainestHtml are pure
// functions over values, any thread. LayoutGate: GUI thread only; its
// callbacks run on the GUI thread, from the event loop, never from
// submit() itself; they must not throw. Nothing throws but allocation.
#pragma once

#include "model/tovani_html_bounds.h"
#include "model/tovani_html_plain_text.h"
#include "model/tovani_worker_pool.h"

#include "core/qtutils_text_bounds.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QTimer>
#include <QtGui/QFont>

#include <deque>
#include <functional>
#include <memory>

namespace KvoTovani {

// A piece whose import and layout take longer than this on a worker would
// hold the window about as long: some twenty ordinary lines' worth.
inline constexpr qint64 pieceBudgetNs = 20'000'000;

// Longest piece that is plainly cheap, when its markup is plain, and the
// longest that counts as short; a piece's plain text is never cut shorter.
inline constexpr qsizetype plainPieceLength = 2048;

// Where the whole of a piece that shows cut can be read, as its mark says.
enum class WholeText {
    InChatHistory,  // a live chat's line: the chat's history keeps it
    InSavedChat,  // a past chat's line: the chat saved to a file holds it
    NotKept,  // a server's message: nowhere
};

// The font and the range of text widths a view lays its pieces out in, the
// time a piece may take, and the bounds of a simplified piece's text. A
// view that lays a piece out several times (a label finding its size)
// gives it a part of the budget.
struct LayoutWidths {
    QFont font;
    qreal narrowest = 240;
    qreal widest = 1920;
    qint64 budgetNs = pieceBudgetNs;
    QtUtils::TextLimits plainLimits = chatLineLimits().text;
    // The bounds a long piece's probes are cut with.
    HtmlLimits bounds = chatLineLimits();
    // The piece comes as a server sent it: the worker bounds it first
    // (boundHtml with `bounds`), so what comes back is within them
    // (GatedHtml::withinBounds).
    bool boundFirst = false;
    // The view times what it pays to show a piece (ChatWidget::addLine):
    // a plainly cheap piece comes back unmeasured, in its place, without
    // a worker's import and layout, and the view counts what it paid.
    bool timedWhereShown = false;
    // The view reads what a piece names outside the program itself (a
    // label): such a piece comes back simplified.
    bool plainWhenNamingOutside = false;
    WholeText wholeText = WholeText::InChatHistory;
};

struct LayoutCost {
    qint64 importNs = 0;  // thread time of the import
    qint64 layoutNs = 0;  // the costlier of the two widths' layouts
    qreal height = 0;  // at the narrowest width
    qsizetype characters = 0;  // as the document counts them
    int blocks = 0;
    // False when the piece went past the budget before both widths were
    // laid out (or before any, its import alone past it): the times are
    // what was measured until then.
    bool laidOut = false;
    // The piece named something outside the program (an image, a style
    // sheet), which a label would read itself.
    bool namesOutside = false;

    // What the window pays to show the piece: its import and one layout.
    // A document counts this for each of its pieces, measured here or
    // timed where shown.
    qint64 shownNs() const { return importNs + layoutNs; }
};

// Past budgetNs, measuring stops.
LayoutCost measureLayout(const QString& html, const LayoutWidths& widths, qint64 budgetNs);

// Whether the piece is plainly cheap: at most plainPieceLength characters
// whose only markup is bold, italic, underline, paragraphs, line breaks, a
// few links that carry nothing but their address, and the chat line's
// markers. Such a piece is measured first (see above), at its narrowest
// width only; for a view that times what it pays
// (LayoutWidths::timedWhereShown) it is not measured: its text alone
// bounds what it costs, less than a worker's import and layout of it, and
// the view counts what it paid.
bool isPlainlyCheap(QStringView html);

// The mark a simplified piece ends with, and the one after it where the
// piece shows cut for its cost.
QString simplifiedMark();
QString cutMark(WholeText where);

// Bounded HTML (as tovani_html_bounds.h writes it) as its plain text, the
// chat line's markers kept where they stand (tovani_html_plain_text.h):
// rows stay rows, pictures and tables leave only their text, the text
// within the limits (cut with "…"), and simplifiedMark() at the end of the
// text proper (or of all).
QString simplifiedHtml(const QString& html, const QtUtils::TextLimits& limits = chatLineLimits().text);

// The plainest form of HTML, made without measuring: its plain text as
// simplifiedHtml writes it within widths.plainLimits, cut to a start whose
// form is at most plainPieceLength characters, with both marks (cutMark
// for widths.wholeText) when cut. What comes back is plainly cheap, and
// within widths.bounds, whatever came: of a piece not bounded before, the
// text is read as a piece within the bounds would be, tags left out. Reads
// the piece once, its text no further than that start.
QString plainestHtml(QStringView html, const LayoutWidths& widths);

struct GatedHtml {
    QString html;  // what the view shows
    LayoutCost cost;  // of what it shows
    bool simplified = false;
    // Shown as the start of its plain text, with cutMark().
    bool cut = false;
    // False for a plainly cheap piece of a view that times it: `cost` is
    // empty and the view counts what it paid to show the piece.
    bool measured = true;
    // The worker bounded the piece (LayoutWidths::boundFirst).
    bool withinBounds = false;
};

// The calling thread's processor time, for timing what a view pays.
qint64 threadTimeNs();

// Measures the piece (a long one on parts of its text first); over the
// view's budget (or naming something outside, for a view that would read
// it), its simplified form, cut to what fits in the budget where even that
// is over it. What comes back was measured whole and is within the budget,
// or is a start of plainPieceLength characters of plain text. The
// simplified form is within widths.bounds (boundHtml), so what comes back
// is within them whenever the piece came within them; with
// widths.boundFirst the piece is bounded before anything else, and what
// comes back is always within them.
GatedHtml gateHtml(const QString& html, const LayoutWidths& widths);

class LayoutGate : public QObject {
    Q_OBJECT

public:
    // Where the workers hand measured pieces back while the gate lives
    // (defined with the gate's source).
    struct Outbox;

    using Shown = std::function<void(const GatedHtml&)>;
    using Then = std::function<void()>;
    // Milliseconds on a steady clock, for the slices of handing back.
    using Clock = std::function<qint64()>;

    // The window's work on what is handed back, per turn of the event loop:
    // with the dispatch's turn of received lines (ProtocolLimits::
    // batchTurnMs), some 50 ms a turn at most.
    static constexpr qint64 handBackSliceMs = 30;
    // Starts of other pieces after which a waiting piece goes first.
    static constexpr quint64 agedStarts = 32;

    // `workers` threads measure (0: measuringWorkers()); `clock` times the
    // slices of handing back (empty: the steady clock).
    explicit LayoutGate(QObject* parent = nullptr, int workers = 0, Clock clock = {});
    ~LayoutGate() override;

    // Measures `html` off the GUI thread, then calls `shown` with what to
    // show, after every earlier piece and step of the key; never once the
    // context is gone.
    void submit(const QString& key, QString html, const LayoutWidths& widths, QObject* context, Shown shown);
    // Calls `then` after every earlier piece and step of the key.
    void after(const QString& key, QObject* context, Then then);
    // As after(), and the key's step of the same tag not yet handed back
    // is dropped: only the newest of a state waits.
    void replaceStep(const QString& key, const QString& tag, QObject* context, Then then);
    // Drops the key's pieces and steps not yet handed back; a piece being
    // measured ends unseen.
    void forget(const QString& key);
    // Pieces and steps of every key not yet handed back.
    qsizetype waiting() const;
    // The key whose pieces start first among those of their rank (empty:
    // none); it may have no pieces yet.
    void setInFront(const QString& key);

protected:
    // Takes what the workers measured (their word carries no value).
    bool event(QEvent* event) override;

private:
    // The order in which pieces take a worker (see above).
    enum class Rank { PlainlyCheap, Short, Long };
    struct Piece {
        quint64 serial = 0;
        QPointer<QObject> context;
        // Empty for a step.
        QString html;
        LayoutWidths widths;
        Rank rank = Rank::Short;
        // The gate's count of starts when the piece came.
        quint64 cameAt = 0;
        Shown shown;
        Then then;
        // A step's tag (replaceStep), or empty.
        QString tag;
        bool started = false;
        bool ready = false;
        GatedHtml gated;
    };
    struct Queue {
        // Serials ascending.
        std::deque<Piece> pieces;
        // Every piece before this one has started or is a step.
        size_t unstarted = 0;
        int inFlight = 0;
        int longInFlight = 0;
        QString group;
        quint64 lastTurn = 0;
        // The serial of the step of each tag that waits.
        QHash<QString, quint64> tagged;
    };
    struct Group {
        quint64 lastTurn = 0;
        int queues = 0;
    };

    void push(const QString& key, Piece piece);
    void pushStep(const QString& key, QObject* context, Then then, const QString& tag);
    void dropQueue(QHash<QString, Queue>::iterator queue);
    void takeMeasured();
    void measured(const QString& key, quint64 serial, bool longPiece, GatedHtml gated);
    // Lines the key up for handing back when its front piece is ready.
    void queueHandBack(const QString& key);
    // Hands back what is ready, a slice's worth (see above).
    void handBackSlice();
    // Hands back the key's front piece; true when the next one is ready too.
    bool handBackFront(const QString& key);
    // Starts pieces while workers are free, in the order above.
    void startPieces();
    void start(const QString& key, Queue& queue);

    int m_workers = 2;
    int m_running = 0;
    int m_runningLong = 0;
    quint64 m_turn = 0;
    QString m_inFront;
    Clock m_clock;
    std::shared_ptr<Outbox> m_outbox;
    QHash<QString, Queue> m_queues;
    QHash<QString, Group> m_groups;
    // Keys whose front piece is ready, in the order they take turns.
    std::deque<QString> m_readyKeys;
    QSet<QString> m_readySet;
    // The next slice is a timer, not a posted call: a call posted from
    // within the event loop's pass over posted events is delivered in the
    // same pass, before the window or a socket is looked at again.
    QTimer m_sliceTimer;
    quint64 m_serial = 0;
    // Last: it goes first, waiting for the pieces being measured.
    WorkerPool m_pool;
};

LayoutGate& layoutGate();

}  // namespace KvoTovani
