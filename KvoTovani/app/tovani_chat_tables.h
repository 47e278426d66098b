// KvoTovani::ChatTables: the tables of a transcript's lines, each shown as
// one object character of the transcript's document instead of a frame of
// it. Every frame in a document makes each later insertion rescan the whole
// document and each layout walk every frame, so a transcript of tables
// would get slower with every line; an object costs what a character does.
//
// A line whose HTML holds a table is built in a scratch document first;
// each of its top-level tables moves into a small document of its own and
// leaves one object character, in a block of its own, where it stood. The
// object handler lays the small document out at the transcript's text width
// (percentage widths follow the view's size) and paints it with the view's
// palette, highlighted while selected. Links in a table are found by
// anchorAt; copying a selection puts the tables back (createMimeData). A
// selection of the view that begins or ends inside a table takes all of it.
// A part of one table is selected in its small document instead (the table
// selection: startSelection, extendSelection, selectWordAt), painted with
// the view's highlight colours and copied by createSelectionMimeData. A
// table selection lasts until it is cleared, its table leaves the
// transcript (release) or the transcript is emptied.
//
// The small documents load resources only through the view's own policy
// (QtUtils::TextWidget::loadResource): never a file, device, pipe or
// network address.
//
// Ownership: owned by its view (Qt child); it owns the small documents and
// frees them when the transcript is emptied and with itself. GUI thread
// only; nothing throws but allocation.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QTextObjectInterface>

#include <map>
#include <memory>
#include <utility>

class QMimeData;
class QTextBlock;
class QTextCursor;
class QTextEdit;

namespace QtUtils {
class TextWidget;
}

namespace KvoTovani {

class ChatTables : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit ChatTables(QtUtils::TextWidget* view);
    ~ChatTables() override;

    // Appends the HTML as a new paragraph at the end of the view's
    // document, as appendLineHtml does, its tables made objects. The
    // caller keeps a view that showed the end at the end.
    void append(const QString& html);

    // The link of a table at the point (document coordinates), where the
    // character at `position` (the exact hit test's) is a table; "" elsewhere.
    QString anchorAt(QPointF point, int position) const;

    // The selection with its tables put back as text and HTML; null where
    // it holds no table.
    QMimeData* createMimeData(const QTextCursor& selection) const;

    // The character at `position` is a table.
    bool isTableAt(int position) const;
    // Starts an empty table selection at the point (document coordinates)
    // where the character at `position` is a table; false elsewhere, and
    // the table selection is then cleared.
    bool startSelection(QPointF point, int position);
    // Moves the table selection's end to the point, kept inside its table.
    void extendSelection(QPointF point);
    // Selects the word at the point where `position` is a table; false
    // elsewhere.
    bool selectWordAt(QPointF point, int position);
    void clearSelection();
    // A table selection of at least one character exists.
    bool hasSelection() const;
    QString selectedText() const;
    // The table selection as text and HTML; null where there is none.
    QMimeData* createSelectionMimeData() const;

    // How many small documents are held.
    std::size_t count() const { return m_tables.size(); }
    // The characters the small documents hold, in all and of the tables
    // shown in one block: what they cost beyond their object characters.
    qsizetype characterCount() const { return m_characters; }
    qsizetype characterCountIn(const QTextBlock& block) const;
    // Frees the tables shown in positions [from, to) of the view's
    // document, which are about to be removed.
    void release(int from, int to);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

signals:
    // The table selection's extent changed (emptied or cleared too).
    void selectionChanged();

private slots:
    void onContentsChange(int position, int removed, int added);

private:
    class Table;

    void registerHandler();
    Table* tableOf(const QTextFormat& format) const;
    // The table shown by the object character at `position` and where its
    // small document's origin lies (document coordinates); null elsewhere.
    std::pair<Table*, QPointF> placedAt(int position) const;
    // The position in the selected table nearest to the point, inside it.
    int selectionPositionAt(QPointF point) const;
    void setSelection(int anchor, int position);
    // The table selection as a cursor in its small document; null where
    // there is none.
    QTextCursor selectionCursor() const;
    // Builds the line in a scratch document with its tables made objects;
    // false where it holds no table.
    bool moveTables(QTextDocument& scratch);

    QPointer<QtUtils::TextWidget> m_view;
    std::map<int, std::unique_ptr<Table>> m_tables;
    qsizetype m_characters = 0;
    int m_nextId = 1;
    // The table selection: its table's number (0 for none), where that
    // table's object character stands, and both ends in its small document.
    int m_selectedId = 0;
    int m_selectedObject = -1;
    int m_selectionAnchor = 0;
    int m_selectionPosition = 0;
};

// Appends a chat line's HTML to a transcript as QTextEdit::append does, but
// always read as HTML (append guesses, and takes a line that begins with a
// marker, or holds only text and entities, for plain text, showing its
// markup as written), in a block of its own format (append takes the
// format of the view's cursor, in the last line), and leaving the scrolling
// to the caller.
void appendLineHtml(QTextEdit* view, const QString& html);

}  // namespace KvoTovani
