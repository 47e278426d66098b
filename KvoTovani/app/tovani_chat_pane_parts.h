// The two widget classes of the chat pane.
//
// KvoTovani::ChatTextWidget: the transcript. Links go to the one opener
// (http, https and mailto only) and it loads no resource but the program's
// own (QtUtils::TextWidget), so a line never reads a local file (not even
// /dev/zero) or the network. A dropped local regular file is offered
// through sendFile(path); folders, remote URLs and other data are refused.
// A left click that selects nothing sends the keyboard back to the input
// (focusInput()); selected text is the number the phone would call.
// A move of the mouse with no button held that stays on the same link (or
// off links) skips the view's own handling, which would change nothing and
// walks the whole transcript; with a check-box list in the transcript,
// every move gets it. Tables show as objects (ChatTables): their links
// point and click as any other, and a copy holds their text. A left press
// on a table starts a selection inside it (a double click takes a word),
// which the view's own selection and a press elsewhere clear; Copy, from
// the keys or the context menu, takes it while it exists, and
// selectedText() gives it (selectionChanged() says when it changes).
// A view that shows the end of the text stays at the end when its height
// or the text's changes.
//
// The transcript keeps the latest lines of its chat within the budget of
// every document of chat lines (model/tovani_document_budget.h): blocks,
// characters (its tables' included), the height its lines may take at any
// width of the view, and the sum of what showing each took (its import and
// layout, measured on a worker or timed here), so a resize is bounded too. Past any bound the oldest lines leave it, down to seven
// eighths of every bound, and its first block, the view's own line, says
// that older lines are not shown here. The newest line always stays. The
// chat's history, on its server, keeps every line. A document keeps every
// format (a link's address, a font) it ever held until it is emptied,
// whatever left it: once maxFormats are held, the transcript is built anew
// from the latest lines whose pieces of text could hold half as many. It
// keeps the text of lines that left as well, until an edit finds its
// buffer full enough to compact, which a transcript that gave way to
// others (and gets no new line) never reaches: once more characters left
// than it holds (and more than a small page), giving way builds it anew
// from the lines it keeps. Lines that leave for its own budget make room
// for new ones, whose edits compact it.
//
// KvoTovani::LineEdit: the input and typing line. Each key goes first to
// the main window's window-wide keys, except Ctrl with Left, Right, Home or
// End, which keep their text-editing meaning.
//
// Both are owned by their Qt parents. GUI thread only; nothing throws out of
// an event handler.
#pragma once

#include "app/tovani_chat_text_lookup.h"
#include "model/tovani_document_budget.h"

#include "widgets/qtutils_textwidget.h"

#include <QtGui/QCursor>
#include <QtGui/QTextBlock>
#include <QtWidgets/QLineEdit>

#include <optional>

namespace KvoTovani {

class ChatTables;

class ChatTextWidget : public QtUtils::TextWidget {
    Q_OBJECT

public:
    // Blocks, not lines, are counted: Qt counts them at no cost, and a line
    // is one or more of them. Lines in the largest font the bounds let
    // through count some four times the height of the default font's: they
    // leave the sooner.
    static constexpr int maxBlocks = chatDocumentLimits().maxBlocks;
    static constexpr qsizetype maxCharacters = chatDocumentLimits().maxCharacters;
    static constexpr qreal maxHeight = chatDocumentLimits().maxHeight;
    // Some 800 bytes each: at most 16 MB of formats.
    static constexpr int maxFormats = 20'000;

    explicit ChatTextWidget(QWidget* parent);

    // A chat line was appended (and attached to its last block), whose
    // import and layout were measured or timed to take shownNs: past the
    // budget the oldest lines leave the view.
    void lineAdded(qint64 shownNs);
    // Removes the oldest lines, down to seven eighths of every bound, and
    // puts the notice in their place.
    void dropOldestLines();
    // A line of the chat was left out unseen, newer than every line shown:
    // they all leave, the notice in their place.
    void leaveOutOlderLines();
    // The document's budget as counted now.
    const DocumentBudget& budget() const { return m_budget; }
    // The `lines` oldest lines leave the view (its connection keeps too
    // much), the notice in their place; the document is built anew once
    // more text left it than it holds.
    void giveWay(qsizetype lines);

    ChatTables* tables() const;
    // The text selected inside a table, or else the view's own selection.
    QString selectedText() const;

signals:
    void sendFile(QString path);
    void focusInput();

private slots:
    void checkFocus();
    void onContentsChange(int position, int removed, int added);
    void onSelectionChanged();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void copyTableSelection();
    void clearOwnSelection();
    // The position of the character under the point (document coordinates).
    int positionAt(QPointF point) const;
    // The link of a table under the point (viewport coordinates), or "".
    QString tableLinkAt(QPointF viewportPoint) const;
    void showTableLink(const QString& link, QPointF viewportPoint);
    // Removes the `leaving` oldest lines and puts the notice in their place.
    void replaceWithNotice(qsizetype leaving);
    // Builds the document anew from the latest lines within the bounds,
    // their pieces of text at most maxFormats / 2, after the notice.
    void rebuild();
    QString olderLinesNotice() const;
    // The notice's cost in the budget, in the block that shows it.
    PieceCost noticeCost(const QTextBlock& block) const;
    // The cost of the line whose last block is `last`, and its formats.
    PieceCost lineCost(QTextBlock last, int* formats) const;
    // Counts the budget again from the document.
    void recount();
    // The most height the block can take at any width of the view: each of
    // its characters (a line separator, a picture's) a row of its own font,
    // a picture its height (the largest the bounds let through when it
    // names none), each character of a table a row with its cell's padding
    // and borders, and the block's margins.
    qreal heightBound(const QTextBlock& block) const;

    ChatTables* m_tables = nullptr;
    // The table link under the mouse, and the cursor it replaced.
    QString m_tableLink;
    QCursor m_cursorOffLink;
    // The table link a left button went down on.
    QString m_pressedTableLink;
    // The left button went down on a table: moves extend its selection.
    bool m_selectingInTable = false;
    // The link the view last reported hovered, as this view's own lookup
    // saw it; none while unknown.
    std::optional<QString> m_hoveredLink;
    // Once a marker block arrived, the view's handling decides every move.
    bool m_hasMarkers = false;
    // Once a floating object arrived, the layout's full hit test finds links.
    bool m_hasFloats = false;
    mutable BlockHint m_blockHint;
    // The view showed the end of the text at its last scroll.
    bool m_atEnd = true;
    // Older lines have left: the first block is the notice.
    bool m_olderLines = false;
    // Characters that left since the document was last emptied.
    qsizetype m_leftCharacters = 0;
    // One piece a line, oldest first.
    DocumentBudget m_budget{chatDocumentLimits()};
};

class LineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit LineEdit(QWidget* parent = nullptr);

signals:
    // The left button came up, after the line's own handling of it (which
    // may drop the selection).
    void leftReleased();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace KvoTovani
