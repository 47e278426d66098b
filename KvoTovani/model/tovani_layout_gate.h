// What outside HTML costs where it is paid: Qt's import and layout of it.
// The static bounds (tovani_html_bounds.h) weigh each kind of cost alone,
// while Qt pays them together (pictures between words, tables nested
// around text, one span of a large font over many rows), so every piece of
// outside HTML that a view shows as rich text is first imported and laid
// out off the GUI thread, in a document of the view's font at the
// narrowest and the widest width the view allows, its thread time measured.
// A piece within pieceBudgetNs reaches the view as it is; one over it is
// shown as its plain text (simplifiedHtml), with a short mark, unless its
// plain text costs about as much: then its cost is its text's, which the
// static bounds already weigh, and dropping its formatting would gain
// nothing.
//
// The measuring document loads what the views load: the program's own
// resources, a clear pixel for anything else (QtUtils::OwnResourcesDocument);
// off the GUI thread Qt's image handler reads images as QImage, never as
// QPixmap.
//
// A piece of at most 2,048 characters whose only markup is bold, italic,
// underline, paragraphs, line breaks, links and the chat line's markers
// (isPlainlyCheap: most chat lines) cannot cost a fraction of the budget:
// it skips the measuring, which would cost more than showing it, and is
// handed back in its place all the same.
//
// KvoTovani::LayoutGate runs the measuring on a pool of worker threads and
// hands each piece back on the GUI thread, in the order its key (a chat, a
// pane) received them: one slow piece delays only the pieces of its key.
// A step that must keep its place among a key's pieces (clearing a chat, a
// typing notice) is queued with after(). layoutGate() is the program's one
// gate, a child of the application, ended as the application's destructor
// begins, before Qt clears the palette and fonts the measuring reads.
// Destroying a gate waits for the pieces being measured (each bounded by
// the static bounds) and drops the rest.
//
// measureLayout, gateHtml and simplifiedHtml are pure functions over
// values, any thread. LayoutGate: GUI thread only; its callbacks run on
// the GUI thread, from the event loop, never from submit() itself; they
// must not throw. Nothing throws but allocation.
#pragma once

#include "model/tovani_html_bounds.h"

#include "core/qtutils_text_bounds.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QThreadPool>
#include <QtGui/QFont>

#include <deque>
#include <functional>
#include <memory>

namespace KvoTovani {

// A piece whose import and layout take longer than this on a worker would
// hold the window about as long: some twenty ordinary lines' worth.
inline constexpr qint64 pieceBudgetNs = 20'000'000;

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
};

struct LayoutCost {
    qint64 importNs = 0;  // thread time of the import
    qint64 layoutNs = 0;  // the costlier of the two widths' layouts
    qreal height = 0;  // at the narrowest width
    qsizetype characters = 0;  // as the document counts them
    int blocks = 0;
    // False when the piece went past the budget before both widths were
    // laid out: the times are what was measured until then.
    bool laidOut = false;
    // The piece named something outside the program (an image, a style
    // sheet), which a label would read itself.
    bool namesOutside = false;

    // What the window pays to show the piece: its import and one layout.
    qint64 shownNs() const { return importNs + layoutNs; }
};

// Past budgetNs, measuring stops.
LayoutCost measureLayout(const QString& html, const LayoutWidths& widths, qint64 budgetNs);

// Whether the piece skips the measuring (see above).
bool isPlainlyCheap(QStringView html);

// The mark a simplified piece ends with.
QString simplifiedMark();

// Bounded HTML (as tovani_html_bounds.h writes it) as its plain text, the
// chat line's markers kept where they stand: rows stay rows, pictures and
// tables leave only their text, the text within the limits (cut with "…"),
// and simplifiedMark() at the end of the text proper (or of all).
QString simplifiedHtml(const QString& html, const QtUtils::TextLimits& limits = chatLineLimits().text);

// The plain text of bounded HTML as simplifiedHtml reads it, rows as line
// feeds, the chat line's markers left out; whole. Linear in the HTML and
// without a document, so the GUI thread may call it on any line.
QString htmlPlainText(const QString& html);

struct GatedHtml {
    QString html;  // what the view shows
    LayoutCost cost;  // of what it shows
    bool simplified = false;
};

// Measures the piece (a long one on parts of its text first); over the
// view's budget, its simplified form, unless the whole piece was measured
// and its simplified form costs at least half as much.
GatedHtml gateHtml(const QString& html, const LayoutWidths& widths);

class LayoutGate : public QObject {
    Q_OBJECT

public:
    using Shown = std::function<void(const GatedHtml&)>;
    using Then = std::function<void()>;

    explicit LayoutGate(QObject* parent = nullptr);
    ~LayoutGate() override;

    // Measures `html` off the GUI thread, then calls `shown` with what to
    // show, after every earlier piece and step of the key; never once the
    // context is gone.
    void submit(const QString& key, QString html, const LayoutWidths& widths, QObject* context, Shown shown);
    // Calls `then` after every earlier piece and step of the key.
    void after(const QString& key, QObject* context, Then then);
    // Drops the key's pieces and steps not yet handed back.
    void forget(const QString& key);
    // Pieces and steps of every key not yet handed back.
    qsizetype waiting() const;

private:
    struct Piece {
        quint64 serial = 0;
        QPointer<QObject> context;
        // Empty for a step.
        QString html;
        LayoutWidths widths;
        Shown shown;
        Then then;
        bool started = false;
        bool ready = false;
        GatedHtml gated;
    };
    struct Outbox;

    void measured(const QString& key, quint64 serial, const GatedHtml& gated);
    // Starts the key's next pieces, at most piecesInFlight at once, and
    // hands back what is ready at its front.
    void advance(const QString& key);

    QThreadPool m_pool;
    std::shared_ptr<Outbox> m_outbox;
    QHash<QString, std::deque<Piece>> m_queues;
    quint64 m_serial = 0;
};

LayoutGate& layoutGate();

}  // namespace KvoTovani
