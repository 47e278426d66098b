// KvoTovani::ChatLine: one chat line - its time and the server's HTML with
// its markers - able to render itself and to extract its text and its
// canned-response candidate (the text work is in model/tovani_chat_line_text.h).
// It keeps the HTML within the bounds of model/tovani_html_bounds.h, so no
// view lays out more than those allow: it bounds what it is given, unless
// its maker says the HTML is already what htmlWithinBounds(.., "Chat line")
// returned (a line of the registry's chatLine signal), which bounding again
// would leave as it is at the cost of reading it whole once more.
//
// Built over a text view, the line appends its rendering to the view
// (through the view's ChatTables where it has them) and attaches itself as
// the user data of the last block of the document, so the line is found
// again from a position in the view (chatLineOf); blocks that the same HTML
// produced before the last carry nothing. Its blocks hang: only the first
// row of its first block begins at the left margin (the server's name and
// time), every other row of the line begins an indent further right, so no
// text of the line starts a row as a line of its own would.
//
// A view notes on the line what showing it costs (its import and layout,
// measured by model/tovani_layout_gate.h or timed where shown), which its
// document's budget counts.
//
// Ownership: an attached line (appendOk()) belongs to its text block and
// dies with it; any other line belongs to its creator. It has no QObject
// parent. Its text is immutable after construction. GUI thread only;
// nothing throws but allocation.
#pragma once

#include "model/tovani_layout_gate.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QTextBlockUserData>

class QFont;
class QTextBlock;
class QTextEdit;

namespace KvoTovani {

// Whether a line's HTML still needs the chat line bounds.
enum class LineHtml { Unbounded, WithinBounds };

class ChatLine : public QObject, public QTextBlockUserData {
    Q_OBJECT

public:
    // A live line; view may be null.
    ChatLine(QDateTime time, QString html, QTextEdit* view, LineHtml kind = LineHtml::Unbounded);
    // A line of a stored chat ("sent" and "text"); view may be null.
    ChatLine(const QMap<QString, QString>& record, QTextEdit* view, LineHtml kind = LineHtml::Unbounded);

    QString render() const;
    QString extractHtml() const;
    QString extractPlain() const;
    QString extractCanned() const;
    bool appendOk() const;

    QDateTime time() const { return m_time; }
    QString html() const { return m_html; }
    qint64 shownNs() const { return m_shownNs; }
    void setShownNs(qint64 shownNs) { m_shownNs = shownNs; }

private:
    void init(QDateTime time, QString html, QTextEdit* view, LineHtml kind);

    QDateTime m_time;
    QString m_html;
    bool m_appended = false;
    qint64 m_shownNs = 0;
};

// The line a block carries, or null for a block without one.
ChatLine* chatLineOf(const QTextBlock& block);

// The widths a view of chat lines in the font lays their text out at: its
// narrowest (a pane dragged small) to the widest screen, less the hanging
// indent.
LayoutWidths chatLineWidths(const QFont& font);

}  // namespace KvoTovani
