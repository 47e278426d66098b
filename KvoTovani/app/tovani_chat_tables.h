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
// selection that begins or ends inside a table takes all of it: a part of
// a cell cannot be selected.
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

class QMimeData;
class QTextCursor;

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
    // document, as QTextEdit::append does, its tables made objects.
    void append(const QString& html);

    // The link of a table at the point (document coordinates), where the
    // character at `position` (the exact hit test's) is a table; "" elsewhere.
    QString anchorAt(QPointF point, int position) const;

    // The selection with its tables put back as text and HTML; null where
    // it holds no table.
    QMimeData* createMimeData(const QTextCursor& selection) const;

    // How many small documents are held.
    std::size_t count() const { return m_tables.size(); }

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private slots:
    void onContentsChange();

private:
    class Table;

    void registerHandler();
    Table* tableOf(const QTextFormat& format) const;
    // Builds the line in a scratch document with its tables made objects;
    // false where it holds no table.
    bool moveTables(QTextDocument& scratch);

    QPointer<QtUtils::TextWidget> m_view;
    std::map<int, std::unique_ptr<Table>> m_tables;
    int m_nextId = 1;
};

}  // namespace KvoTovani
