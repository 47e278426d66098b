/*
 * Lifts the tables out of a chat line's HTML and lets the transcript hold each as one character
 * whose format carries a number. append has moveTables fill m_tables first and only then puts the
 * line in the view's document, so the number already resolves when the layout calls intrinsicSize
 * and drawObject, which find the table through tableOf. Point-based work, links and table
 * selection alike, goes through placedAt, which turns a transcript position into a table and its
 * origin. A selected number is always a key of m_tables, so the selection is cleared before its
 * table is freed. release has to run while the object characters still stand in the document.
 */
#include "app/tovani_chat_tables.h"

#include "core/qtutils_text_resources.h"
#include "widgets/qtutils_textwidget.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <vector>

namespace KvoTovani {

namespace {

// The format moveTables writes and the handler registerHandler installs must both use this number,
// or the layout finds no handler for the character. Applications may take types from UserObject
// upwards.
constexpr int objectType = QTextFormat::UserObject + 1;
// The number of the small document an object character shows.
constexpr int tableProperty = QTextFormat::UserProperty + 1;

// Every table shows in one of these, so an image named in a cell loads only
// as the view would load it.
class ViewResourcesDocument : public QTextDocument {
public:
    // These documents are built and read by code, so an undo history would only hold on to copies
    // of removed content.
    explicit ViewResourcesDocument(QtUtils::TextWidget* view) : m_view(view) { setUndoRedoEnabled(false); }

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        // The QPointer turns null when the view is destroyed, so a late load gets the withheld
        // resource instead of a call through a dangling pointer.
        return m_view ? m_view->loadResource(type, name) : QtUtils::withheldResource();
    }

private:
    QPointer<QtUtils::TextWidget> m_view;
};

// The whole frame, both of its markers included.
QTextCursor selectFrame(QTextDocument* document, const QTextFrame& frame)
{
    QTextCursor cursor(document);
    // firstPosition lies just after the opening marker and lastPosition on the closing one. With 8
    // and 20 the selection runs from 7 to 21, taking in the markers at 7 and 20.
    cursor.setPosition(frame.firstPosition() - 1);
    cursor.setPosition(frame.lastPosition() + 1, QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

// A small document that holds one table, put there by moveTables. Inserting a table leaves
// ordinary blocks around it, so table() gives the frame itself for clamping positions, and
// tableFragment() copies the frame without those blocks.
class ChatTables::Table : public ViewResourcesDocument {
public:
    using ViewResourcesDocument::ViewResourcesDocument;

    QTextFrame* table() const
    {
        const QList<QTextFrame*> frames = rootFrame()->childFrames();
        return frames.isEmpty() ? nullptr : frames.first();
    }

    QTextDocumentFragment tableFragment()
    {
        QTextFrame* frame = table();
        return frame ? selectFrame(this, *frame).selection() : QTextDocumentFragment();
    }
};

ChatTables::ChatTables(QtUtils::TextWidget* view) : QObject(view), m_view(view)
{
    setObjectName(QStringLiteral("KvoTovani::ChatTables"));
    connect(view->document(), &QTextDocument::contentsChange, this, &ChatTables::onContentsChange);
    // Handlers belong to a layout object, so a replaced layout knows nothing of ours. The signal
    // tells only of later changes, hence the direct call for the layout in place now.
    connect(view->document(), &QTextDocument::documentLayoutChanged, this, &ChatTables::registerHandler);
    registerHandler();
}

// Defined here because the header only declares Table, and destroying the unique_ptrs in m_tables
// needs the complete type.
ChatTables::~ChatTables() = default;

void ChatTables::registerHandler()
{
    if (!m_view)
        return;
    QAbstractTextDocumentLayout* layout = m_view->document()->documentLayout();
    if (layout->handlerForObject(objectType) != this)
        layout->registerHandler(objectType, this);
}

void ChatTables::onContentsChange(int position, int removed, int added)
{
    // A change before the selected table moves it; one over it ends the
    // selection.
    if (m_selectedId != 0 && (removed > 0 || added > 0)) {
        // With the object at 40, a change at 10 that removes 3 and adds 8 ends at 13, so the
        // object moves to 45. A change at 38 that replaces 5 by 5 reaches over 40 and ends the
        // selection, even if only formats changed.
        if (position + removed <= m_selectedObject)
            m_selectedObject += added - removed;
        else if (position <= m_selectedObject)
            clearSelection();
    }
    if (m_view && m_view->document()->isEmpty()) {
        // Goes before the tables are freed, since selectionCursor looks the selected number up
        // with at(). m_nextId is not reset, so a format left over from earlier content cannot
        // match a newer table.
        clearSelection();
        m_tables.clear();
        m_characters = 0;
    }
}

ChatTables::Table* ChatTables::tableOf(const QTextFormat& format) const
{
    if (format.objectType() != objectType)
        return nullptr;
    // A format without the property reads as 0, which is never a key because numbering starts at
    // 1.
    const auto found = m_tables.find(format.intProperty(tableProperty));
    return found == m_tables.end() ? nullptr : found->second.get();
}

bool ChatTables::moveTables(QTextDocument& scratch)
{
    const QList<QTextFrame*> frames = scratch.rootFrame()->childFrames();
    bool moved = false;
    // From the last, so the positions of those before stay put.
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        // Child frames that are not tables stay in the scratch document and reach the transcript
        // with the rest of the line.
        const auto* frame = qobject_cast<QTextTable*>(*it);
        if (!frame)
            continue;
        // The formats are copied before the table goes, because the block left at the cursor may
        // be given a plain format for the object. Text that followed the table gets its own format
        // back in the block inserted after the object. A block's length counts its separator, so 1
        // means empty.
        const QTextBlock after = scratch.findBlock(frame->lastPosition() + 1);
        const QTextBlockFormat afterFormat = after.blockFormat();
        const QTextCharFormat afterCharFormat = after.charFormat();
        // The layout lays an empty block after a table beside it, where it
        // takes no room; the object's block takes its place.
        const bool keepAfter = after.length() > 1;

        auto table = std::make_unique<Table>(m_view);
        table->setDefaultFont(scratch.defaultFont());
        table->setDocumentMargin(0);
        QTextCursor cursor = selectFrame(&scratch, *frame);
        // The copy has to be made before the removal below, which empties the same selection.
        QTextCursor(table.get()).insertFragment(cursor.selection());
        cursor.removeSelectedText();

        // The table stood in blocks of its own: the object does too. The
        // small document places it across the width as the table was.
        if (cursor.atBlockStart())
            cursor.setBlockFormat(QTextBlockFormat());
        else
            cursor.insertBlock(QTextBlockFormat(), cursor.charFormat());
        QTextCharFormat object;
        object.setObjectType(objectType);
        object.setProperty(tableProperty, m_nextId);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), object);
        if (keepAfter)
            cursor.insertBlock(afterFormat, afterCharFormat);
        // m_characters stays the sum over m_tables: added to here, reduced in release, zeroed when
        // the transcript empties. That works because the small documents are not edited once
        // filled.
        m_characters += table->characterCount();
        // Numbers follow the backward walk: with m_nextId at 7, the second of two tables becomes 7
        // and the first 8.
        m_tables.emplace(m_nextId++, std::move(table));
        moved = true;
    }
    return moved;
}

void ChatTables::append(const QString& html)
{
    if (!m_view)
        return;
    // The cheap check first: most lines hold no table.
    if (!html.contains(QLatin1String("<table"), Qt::CaseInsensitive)) {
        appendLineHtml(m_view, html);
        return;
    }
    QTextDocument* document = m_view->document();
    // Built as appendLineHtml builds it: a new block of its own, the HTML
    // inserted into it.
    ViewResourcesDocument scratch(m_view);
    scratch.setDefaultFont(document->defaultFont());
    QTextCursor(&scratch).insertFragment(QTextDocumentFragment::fromHtml(html, document));
    // The text "<table" can occur without making a table, in an HTML comment for instance. The
    // line then goes in the ordinary way and the scratch document is dropped.
    if (!moveTables(scratch)) {
        appendLineHtml(m_view, html);
        return;
    }
    // The handler must be in place before the object characters arrive, as the layout asks it for
    // their size.
    registerHandler();

    // A fragment does not carry its first block's format.
    const QTextBlockFormat firstFormat = scratch.begin().blockFormat();
    QTextCursor end(document);
    // The edit block holds contentsChange back until the line is in. Were it emitted for the
    // format change on a still empty document, onContentsChange would free the tables just moved.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    if (document->isEmpty()) {
        end.setBlockFormat(firstFormat);
        end.setCharFormat(QTextCharFormat());
    } else {
        end.insertBlock(firstFormat, QTextCharFormat());
    }
    end.insertFragment(QTextDocumentFragment(&scratch));
    end.endEditBlock();
}

qsizetype ChatTables::characterCountIn(const QTextBlock& block) const
{
    qsizetype characters = 0;
    if (m_tables.empty())
        return characters;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        // Counts each fragment once, which fits objects that stand alone in their blocks.
        if (const Table* table = tableOf(it.fragment().charFormat()))
            characters += table->characterCount();
    }
    return characters;
}

// Frees only the small documents; the object characters are left for the caller to remove. Until
// then they resolve to no table, so they take no size and draw nothing.
void ChatTables::release(int from, int to)
{
    if (m_tables.empty() || !m_view)
        return;
    const QTextDocument* document = m_view->document();
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // The walk starts with the whole block around `from`. If that block begins at 15 and
            // `from` is 20, its fragments starting at 15 to 19 are skipped.
            if (fragment.position() < from || fragment.position() >= to)
                continue;
            const auto found = m_tables.find(fragment.charFormat().intProperty(tableProperty));
            if (fragment.charFormat().objectType() != objectType || found == m_tables.end())
                continue;
            // Clearing emits selectionChanged, so it happens while the table is still held and the
            // number still resolves.
            if (found->first == m_selectedId)
                clearSelection();
            m_characters -= found->second->characterCount();
            m_tables.erase(found);
        }
    }
}

QSizeF ChatTables::intrinsicSize(QTextDocument* document, int position, const QTextFormat& format)
{
    Table* table = tableOf(format);
    if (!table)
        return {};
    // The width the table would have had in the transcript; the first row
    // of its block may hang out of the margin.
    const QTextBlock at = document->findBlock(position);
    const QTextBlockFormat block = at.blockFormat();
    const qreal firstRow = position == at.position() ? block.textIndent() : 0;
    // A negative text width means no wrapping and is passed on as -1. Otherwise a width of 400
    // with a document margin of 4, a left margin of 10 and a text indent of 20 leaves 400 - 8 - 10
    // - 20 = 362. The floor of 1 keeps wide margins from yielding a negative number, which would
    // switch wrapping off.
    const qreal width = document->textWidth() < 0
        ? -1
        : std::max<qreal>(1,
                          document->textWidth() - 2 * document->documentMargin() - block.leftMargin() -
                              block.rightMargin() - block.indent() * document->indentWidth() - firstRow);
    // Setting a width can cause a new layout of the table, so it is done only when the width
    // differs.
    if (table->textWidth() != width)
        table->setTextWidth(width);
    return table->documentLayout()->documentSize();
}

void ChatTables::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    Table* table = tableOf(format);
    if (!table || !m_view)
        return;
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = m_view->palette();
    // A selection's format comes merged into the object's.
    const QBrush selected = format.toCharFormat().background();
    if (selected.style() != Qt::NoBrush) {
        painter->fillRect(rect, selected);
        context.palette.setBrush(QPalette::Text, context.palette.highlightedText());
    }
    // The view's selection covers the whole object, while this one covers a range inside the small
    // document, so it is handed to that document's layout as a selection of its own.
    if (format.intProperty(tableProperty) == m_selectedId && hasSelection()) {
        // As the view paints its own selection.
        const QPalette::ColorGroup group = m_view->hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = selectionCursor();
        selection.format.setBackground(context.palette.brush(group, QPalette::Highlight));
        selection.format.setForeground(context.palette.brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    const QRectF source(QPointF(), rect.size());
    painter->save();
    // From here on coordinates are the small document's, and the clip read below depends on that.
    // For a table at height 1000 in a view showing 3000 to 3600, the clip comes out as 2000 to
    // 2600.
    painter->translate(rect.topLeft());
    painter->setClipRect(source, Qt::IntersectClip);
    // Only the part the painter may still paint, so a table taller than the
    // view lays out and draws the rows in sight, not all of them.
    context.clip = painter->clipBoundingRect();
    table->documentLayout()->draw(painter, context);
    painter->restore();
}

// The origin is the line's baseline less the table's height: with the block at 200, the line at 0,
// an ascent of 90 and a table 80 high, it lies at 210. Subtracting it from a document point gives
// a point in the small document. A negative position, one outside the document or a block without
// a laid-out line gives a null table.
std::pair<ChatTables::Table*, QPointF> ChatTables::placedAt(int position) const
{
    if (m_tables.empty() || position < 0 || !m_view)
        return {};
    const QTextBlock block = m_view->document()->findBlock(position);
    Table* table = nullptr;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd() && !table; ++it) {
        if (it.fragment().contains(position))
            table = tableOf(it.fragment().charFormat());
    }
    const QTextLayout* layout = block.layout();
    const int inBlock = position - block.position();
    const QTextLine line = layout ? layout->lineForTextPosition(inBlock) : QTextLine();
    if (!table || !line.isValid())
        return {};
    // The object sits on the line's baseline.
    return {table,
            layout->position() +
                QPointF(line.cursorToX(inBlock),
                        line.y() + line.ascent() - table->documentLayout()->documentSize().height())};
}

QString ChatTables::anchorAt(QPointF point, int position) const
{
    const auto [table, origin] = placedAt(position);
    return table ? table->documentLayout()->anchorAt(point - origin) : QString();
}

bool ChatTables::isTableAt(int position) const
{
    return placedAt(position).first != nullptr;
}

bool ChatTables::startSelection(QPointF point, int position)
{
    const auto [table, origin] = placedAt(position);
    const QTextFrame* frame = table ? table->table() : nullptr;
    if (!frame) {
        clearSelection();
        return false;
    }
    // Read before the fields change: starting over a non-empty selection empties it, which
    // listeners must hear, while replacing an empty one changes nothing for them.
    const bool had = hasSelection();
    m_selectedId = 0;
    for (const auto& [id, held] : m_tables) {
        if (held.get() == table)
            m_selectedId = id;
    }
    m_selectedObject = position;
    const int found = table->documentLayout()->hitTest(point - origin, Qt::FuzzyHit);
    // Clamped to the table's frame, so neither end lands in the blocks around the table in the
    // small document.
    m_selectionAnchor = m_selectionPosition = std::clamp(found, frame->firstPosition(), frame->lastPosition());
    m_view->viewport()->update();
    if (had)
        emit selectionChanged();
    return true;
}

int ChatTables::selectionPositionAt(QPointF point) const
{
    const auto [table, origin] = placedAt(m_selectedObject);
    const QTextFrame* frame = table ? table->table() : nullptr;
    // Without a selection m_selectedObject is -1, placedAt gives null and at() is not reached. If
    // the position no longer shows the selected table, the end stays where it was.
    if (!frame || table != m_tables.at(m_selectedId).get())
        return m_selectionPosition;
    const int found = table->documentLayout()->hitTest(point - origin, Qt::FuzzyHit);
    return std::clamp(found, frame->firstPosition(), frame->lastPosition());
}

void ChatTables::extendSelection(QPointF point)
{
    if (m_selectedId != 0)
        setSelection(m_selectionAnchor, selectionPositionAt(point));
}

bool ChatTables::selectWordAt(QPointF point, int position)
{
    // startSelection leaves both ends at the hit position, which the word is then grown from.
    // Where it replaces a non-empty selection, selectionChanged is emitted for the emptying and
    // again for the word.
    if (!startSelection(point, position))
        return false;
    QTextCursor word(m_tables.at(m_selectedId).get());
    word.setPosition(m_selectionPosition);
    word.select(QTextCursor::WordUnderCursor);
    setSelection(word.anchor(), word.position());
    return true;
}

void ChatTables::setSelection(int anchor, int position)
{
    // A drag that stays on the same character causes no repaint and no signal.
    if (anchor == m_selectionAnchor && position == m_selectionPosition)
        return;
    m_selectionAnchor = anchor;
    m_selectionPosition = position;
    if (m_view)
        m_view->viewport()->update();
    emit selectionChanged();
}

void ChatTables::clearSelection()
{
    if (m_selectedId == 0)
        return;
    // Remembered first, as the reset makes hasSelection false. The signal comes last, so a
    // listener already sees the cleared state.
    const bool had = hasSelection();
    m_selectedId = 0;
    m_selectedObject = -1;
    m_selectionAnchor = m_selectionPosition = 0;
    if (m_view)
        m_view->viewport()->update();
    if (had)
        emit selectionChanged();
}

bool ChatTables::hasSelection() const
{
    return m_selectedId != 0 && m_selectionAnchor != m_selectionPosition;
}

QTextCursor ChatTables::selectionCursor() const
{
    if (!hasSelection())
        return {};
    QTextCursor cursor(m_tables.at(m_selectedId).get());
    // The anchor may lie after the position when the drag went backwards; the cursor keeps that
    // direction.
    cursor.setPosition(m_selectionAnchor);
    cursor.setPosition(m_selectionPosition, QTextCursor::KeepAnchor);
    return cursor;
}

QString ChatTables::selectedText() const
{
    return hasSelection() ? selectionCursor().selection().toPlainText() : QString();
}

QMimeData* ChatTables::createSelectionMimeData() const
{
    if (!hasSelection())
        return nullptr;
    const QTextDocumentFragment fragment = selectionCursor().selection();
    // Has no parent, so it belongs to the caller.
    auto* data = new QMimeData;
    data->setHtml(fragment.toHtml());
    data->setText(fragment.toPlainText());
    return data;
}

QMimeData* ChatTables::createMimeData(const QTextCursor& selection) const
{
    if (m_tables.empty() || !selection.hasSelection() || !m_view)
        return nullptr;
    ViewResourcesDocument copy(m_view);
    copy.setDefaultFont(m_view->document()->defaultFont());
    // The copied object characters keep their numbers, so tableOf resolves them here too. The copy
    // is not connected to onContentsChange, so editing it leaves m_tables alone.
    QTextCursor(&copy).insertFragment(selection.selection());
    std::vector<std::pair<int, Table*>> found;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (Table* table = tableOf(fragment.charFormat())) {
                // Neighbouring characters of equal format form one fragment, so each position in
                // it is noted separately.
                for (int index = 0; index < fragment.length(); ++index)
                    found.emplace_back(fragment.position() + index, table);
            }
        }
    }
    if (found.empty())
        return nullptr;
    // Goes from the last, since a table is longer than the character it replaces. With objects at
    // 5 and 12, filling in 12 first leaves 5 valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        QTextCursor cursor(&copy);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + 1, QTextCursor::KeepAnchor);
        cursor.insertFragment(it->second->tableFragment());
    }
    auto* data = new QMimeData;
    data->setHtml(copy.toHtml());
    data->setText(copy.toPlainText());
    return data;
}

void appendLineHtml(QTextEdit* view, const QString& html)
{
    QTextDocument* document = view->document();
    QTextCursor end(document);
    // Groups the new block and its content into one change, so the layout and listeners do not see
    // the line half built.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    // Not in the format of the view's cursor, as QTextEdit::append would
    // make it: that stands in the last line, and a line never continues
    // another's list, direction or margins.
    if (!document->isEmpty())
        end.insertBlock(QTextBlockFormat(), QTextCharFormat());
    end.insertFragment(QTextDocumentFragment::fromHtml(html, document));
    end.endEditBlock();
}

}  // namespace KvoTovani
