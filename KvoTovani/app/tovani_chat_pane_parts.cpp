/*
 * Shows a chat's transcript in a text view that stays within a budget, and decides which keys of
 * the input line go to the window first. A ChatLine is attached to the last block of its line, so
 * code here finds lines by walking blocks: those without one belong to the next block that has
 * one. Each line added is costed that way, and past the limits either a notice replaces the oldest
 * lines or the document is built anew. Press, move and release share the state of table links and
 * table selection: the press records, the move extends or updates the hover, and the release
 * decides on a click. The view and its tables each have a selection, and one gives way to the
 * other.
 */
#include "app/tovani_chat_pane_parts.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_tables.h"
#include "app/tovani_chat_text_lookup.h"
#include "app/tovani_gui.h"
#include "app/tovani_phone.h"
#include "model/tovani_layout_numbers.h"

#include "core/qtutils_files.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFormat>
#include <QtGui/QTextFragment>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

// The dropped local regular file, or "".
QString droppedFile(const QMimeData* data)
{
    const QString path = QtUtils::getLocalFileFromDragAndDrop(data);
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

ChatTextWidget::ChatTextWidget(QWidget* parent) : QtUtils::TextWidget(parent)
{
    setObjectName(QStringLiteral("KvoTovani::ChatTextWidget"));
    setAcceptDrops(true);
    // Has to exist before the connections below, because selectedText() and onSelectionChanged()
    // both use it.
    m_tables = new ChatTables(this);
    PhoneCaller::watchSelection(this, [this] { return selectedText(); });
    connect(document(), &QTextDocument::contentsChange, this, &ChatTextWidget::onContentsChange);
    connect(this, &QTextEdit::selectionChanged, this, &ChatTextWidget::onSelectionChanged);
    // A change inside a table is announced as the view's own, so listeners need one signal. It
    // also runs onSelectionChanged(), which leaves the table's selection alone while the view's
    // cursor selects nothing.
    connect(m_tables, &ChatTables::selectionChanged, this, &QTextEdit::selectionChanged);
    // A range that changes (the view grows or shrinks, or the text does)
    // keeps a view that showed the end at the end. Qt announces the new
    // range before it clamps the value to it, so the flag still tells where
    // the reader was.
    QScrollBar* bar = verticalScrollBar();
    // While all the text fits, value and maximum are both 0 and m_atEnd is still true from its
    // start, so the view follows from the first line that overflows it.
    connect(bar, &QAbstractSlider::valueChanged, this, [this, bar](int value) { m_atEnd = value >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd)
            bar->setValue(maximum);
    });
}

// The view's part comes from QTextCursor::selectedText(), which separates paragraphs with U+2029
// and not with a newline.
QString ChatTextWidget::selectedText() const
{
    return m_tables->hasSelection() ? m_tables->selectedText() : textCursor().selectedText();
}

void ChatTextWidget::onSelectionChanged()
{
    // One selection at a time: the view's own replaces one in a table.
    if (textCursor().hasSelection())
        m_tables->clearSelection();
}

ChatTables* ChatTextWidget::tables() const
{
    return m_tables;
}

// Walks back from the line's last block until it meets the block that ends the line before. With
// blocks A, B and C, where A and C carry a ChatLine, the line of C costs B and C, so 2 blocks.
// `formats` may be null when only the cost is wanted.
PieceCost ChatTextWidget::lineCost(QTextBlock last, int* formats) const
{
    // Formats are numbered as the document first meets them: the highest
    // number the newest line uses is how many the document holds.
    PieceCost cost;
    const ChatLine* line = chatLineOf(last);
    // What showing the line took stands for laying it out again.
    if (line)
        cost.layoutNs = line->shownNs();
    for (QTextBlock block = last; block.isValid(); block = block.previous()) {
        if (block != last && chatLineOf(block))
            break;
        // The notice carries no ChatLine, so the walk of the oldest line would take it for its
        // own. noticeCost() counts it separately.
        if (m_olderLines && block == document()->firstBlock())
            break;
        ++cost.blocks;
        cost.characters += block.length() + m_tables->characterCountIn(block);
        cost.height += heightBound(block);
        if (formats) {
            *formats = std::max({*formats, block.blockFormatIndex(), block.charFormatIndex()});
            for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
                *formats = std::max(*formats, it.fragment().charFormatIndex());
        }
    }
    return cost;
}

void ChatTextWidget::lineAdded(qint64 shownNs)
{
    // Stored on the line first, because lineCost() reads the time back from there.
    if (ChatLine* line = chatLineOf(document()->lastBlock()))
        line->setShownNs(shownNs);
    int formats = 0;
    m_budget.add(lineCost(document()->lastBlock(), &formats));
    // A rebuild picks its lines within the budget and counts them again, so it takes the place of
    // dropping lines and is not followed by it.
    if (formats > maxFormats)
        rebuild();
    else if (m_budget.over())
        dropOldestLines();
}

PieceCost ChatTextWidget::noticeCost(const QTextBlock& block) const
{
    PieceCost notice;
    notice.blocks = 1;
    // The 1 stands for the block's separator, which QTextBlock::length() counts for the other
    // blocks.
    notice.characters = olderLinesNotice().size() + 1;
    // An invalid block means that the notice is not in the document yet; its height is then put at
    // two rows of the default font.
    notice.height = block.isValid() ? heightBound(block) : 2 * QFontMetricsF(document()->defaultFont()).lineSpacing();
    return notice;
}

// Goes from front to back because the budget holds its pieces oldest first. Each line is costed
// once, at the block that ends it.
void ChatTextWidget::recount()
{
    m_budget.clear();
    const QTextDocument* text = document();
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (chatLineOf(block))
            m_budget.add(lineCost(block, nullptr));
    }
    // Drops no line; it only gives the budget the cost of the notice in the first block.
    if (m_olderLines)
        m_budget.dropOldest(0, noticeCost(text->firstBlock()));
}

// Assumes the narrowest view, where each character wraps to a row of its own. Ten characters in
// rows of 16, with no margins and no table, give 16 + 10 * 16 = 176. The first 16 is the row that
// even an empty block takes.
qreal ChatTextWidget::heightBound(const QTextBlock& block) const
{
    // The largest picture the chat line bounds let through.
    constexpr qreal tallestPicture = LayoutNumbers::maxImageSide;
    // A table cell's padding, spacing and borders as the bounds clamp them.
    constexpr qreal cellFrame = LayoutNumbers::cellFrame;
    const QFont shown = document()->defaultFont();
    const qreal row = QFontMetricsF(shown).lineSpacing();
    const QTextBlockFormat format = block.blockFormat();
    qreal height = format.topMargin() + format.bottomMargin() + row;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat chars = fragment.charFormat();
        // The format's font holds only what was set on it. resolve() fills in the rest from the
        // default font, so plain text is measured with the font it is shown in.
        const qreal fragmentRow = QFontMetricsF(chars.font().resolve(shown)).lineSpacing();
        if (chars.isImageFormat()) {
            const qreal named = chars.toImageFormat().height();
            // Equal pictures side by side can share one fragment, with one character each, so the
            // height is multiplied by the fragment's length.
            height += fragment.length() * std::max(fragmentRow, named > 0 ? named : tallestPicture);
        } else {
            height += fragment.length() * fragmentRow;
        }
    }
    // The largest font the bounds let through, in every cell.
    return height + m_tables->characterCountIn(block) * (4 * row + cellFrame);
}

QString ChatTextWidget::olderLinesNotice() const
{
    return tr("Older lines are not shown here; the chat's history keeps them.");
}

// Chooses lines from the newest back, copies what is needed to make them again, empties the
// document and appends them oldest first. The copies must come before clear(), since the ChatLine
// objects are attached to the blocks it removes.
void ChatTextWidget::rebuild()
{
    struct Kept {
        QDateTime time;
        QString html;
        qint64 shownNs = 0;
    };
    // Newest first.
    std::vector<Kept> kept;
    const QTextDocument* text = document();
    const DocumentLimits& limits = m_budget.limits();
    // Starts from the notice's cost, so the lines kept leave room for it.
    PieceCost all = noticeCost(QTextBlock());
    int pieces = 0;
    // Copied now because clear() reaches onContentsChange(), which resets m_olderLines once the
    // document is empty.
    bool dropped = m_olderLines;
    for (QTextBlock block = text->lastBlock(); block.isValid(); block = block.previous()) {
        const ChatLine* line = chatLineOf(block);
        if (!line)
            continue;
        // A trial sum: it becomes `all` only if the line is kept.
        PieceCost more = all;
        more += lineCost(block, nullptr);
        int linePieces = 0;
        // Each block and each fragment in it counts as a piece. A line of two blocks with 3 and 1
        // fragments counts 1 + 3 + 1 + 1 = 6.
        for (QTextBlock part = block; part.isValid(); part = part.previous()) {
            if (part != block && chatLineOf(part))
                break;
            linePieces += 1;
            for (QTextBlock::iterator it = part.begin(); !it.atEnd(); ++it)
                ++linePieces;
        }
        // While `kept` is empty no limit applies, so the newest line stays however large it is.
        // After that a line has to fit in seven eighths of the budget and in 10,000 pieces, which
        // leaves room before the limits are passed again.
        if (!kept.empty() && (!within(more, limits, 7.0 / 8.0) || pieces + linePieces > maxFormats / 2)) {
            dropped = true;
            break;
        }
        kept.push_back({line->time(), line->html(), line->shownNs()});
        all = more;
        pieces += linePieces;
    }
    clear();
    m_leftCharacters = 0;
    if (dropped) {
        QTextCharFormat notice;
        notice.setFontItalic(true);
        QTextCursor(document()).insertText(olderLinesNotice(), notice);
        // Set before recount(), which then costs the first block as the notice and not as part of
        // the oldest line.
        m_olderLines = true;
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        auto* shown = new ChatLine(it->time, it->html, this);
        // The time measured when the line was first shown is carried over, as this append is not
        // timed. A line that could not be appended is still ours to delete.
        if (shown->appendOk())
            shown->setShownNs(it->shownNs);
        else
            delete shown;
    }
    // clear() emptied the budget, and the lines appended above did not pass through lineAdded().
    recount();
}

void ChatTextWidget::dropOldestLines()
{
    // Every removal from the front moves all the blocks after it: it runs
    // once for many lines, not for each.
    const qsizetype leaving = m_budget.oldestToDrop(noticeCost(QTextBlock()));
    if (leaving > 0)
        replaceWithNotice(leaving);
}

// When lines are counted, all of them give way. Otherwise the notice goes only into an empty
// document, so calling this twice does not add a second one.
void ChatTextWidget::leaveOutOlderLines()
{
    if (m_budget.pieces() > 0) {
        giveWay(m_budget.pieces());
        return;
    }
    if (m_olderLines || !document()->isEmpty())
        return;
    QTextCharFormat notice;
    notice.setFontItalic(true);
    QTextCursor(document()).insertText(olderLinesNotice(), notice);
    m_olderLines = true;
    m_budget.dropOldest(0, noticeCost(document()->firstBlock()));
}

void ChatTextWidget::giveWay(qsizetype lines)
{
    if (lines <= 0)
        return;
    replaceWithNotice(lines);
    // Qt's own threshold of compacting, in characters.
    constexpr qsizetype smallPage = 48 * 1024;
    // Both conditions must hold. With 60,000 characters gone and 20,000 left in the document it is
    // built anew, since 60,000 is over 49,152 and over 20,000; with 40,000 gone it is not.
    if (m_leftCharacters > smallPage && m_leftCharacters > document()->characterCount())
        rebuild();
}

void ChatTextWidget::replaceWithNotice(qsizetype leaving)
{
    QTextDocument* text = document();
    QTextBlock last;
    qsizetype lines = 0;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (chatLineOf(block) && ++lines == leaving) {
            last = block;
            break;
        }
    }
    // The document has fewer lines than were asked for, or `leaving` is 0: nothing is changed.
    if (!last.isValid())
        return;
    // The notice, where there is one, leaves with the lines after it and
    // comes back in their place, in the block that ended the last of them.
    const int end = last.position() + last.length() - 1;
    // `end` stops just before the separator of the last leaving block, so that block survives to
    // hold the notice. If it starts at 100 with length 21, `end` is 120 and positions 0 to 119 go.
    m_leftCharacters += end;
    // Done before the removal, while these positions still name the text that leaves.
    m_tables->release(0, end);
    QTextCursor cursor(text);
    // As one edit, the change is announced once, with the notice already in. Otherwise, when every
    // line leaves, onContentsChange() would meet an empty document halfway and reset
    // m_leftCharacters and the budget.
    cursor.beginEditBlock();
    // A new cursor stands at 0, so keeping its anchor there selects everything up to `end`.
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // The notice is the view's own line: no chat line, no hanging indent.
    cursor.block().setUserData(nullptr);
    cursor.setBlockFormat(QTextBlockFormat());
    QTextCharFormat notice;
    notice.setFontItalic(true);
    cursor.setBlockCharFormat(notice);
    cursor.insertText(olderLinesNotice(), notice);
    cursor.endEditBlock();
    m_olderLines = true;
    m_budget.dropOldest(leaving, noticeCost(cursor.block()));
}

void ChatTextWidget::onContentsChange(int position, int, int added)
{
    // Covers every way of emptying the document, clear() included: no notice, no lines and no
    // departed text remain to be counted.
    if (document()->isEmpty()) {
        m_olderLines = false;
        m_leftCharacters = 0;
        m_budget.clear();
    }
    // Only the text just inserted is scanned. The flag stays set after the marker has left; moves
    // then simply go on to the view's handling. m_hasFloats works the same way.
    if (!m_hasMarkers)
        m_hasMarkers = hasMarkerBlock(*document(), position, position + added);
    if (!m_hasFloats)
        m_hasFloats = hasFloatingObject(*document(), position, position + added);
}

// The quicker lookup may give no answer, and is not tried once a floating object has arrived. The
// layout's own hit test then decides, giving -1 when no text is exactly under the point.
int ChatTextWidget::positionAt(QPointF point) const
{
    std::optional<int> position;
    if (!m_hasFloats)
        position = exactPositionAt(*document(), point, &m_blockHint);
    return position ? *position : document()->documentLayout()->hitTest(point, Qt::ExactHit);
}

QString ChatTextWidget::tableLinkAt(QPointF viewportPoint) const
{
    if (m_tables->count() == 0)
        return QString();
    const QPointF point = documentPointOf(*this, viewportPoint);
    return m_tables->anchorAt(point, positionAt(point));
}

void ChatTextWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_selectingInTable && (event->buttons() & Qt::LeftButton)) {
        m_tables->extendSelection(documentPointOf(*this, event->position()));
        event->accept();
        return;
    }
    const QPointF point = documentPointOf(*this, event->position());
    // A hit test costs time, so it is made only when the link lookup or the tables need its
    // result.
    std::optional<int> position;
    if (!m_hasMarkers || m_tables->count() > 0)
        position = positionAt(point);
    const QString tableLink = position ? m_tables->anchorAt(point, *position) : QString();
    std::optional<QString> link;
    // Without markers the position was looked up above, so it has a value here. An empty link
    // means the mouse is known to be off links, while no value means unknown; that is why the
    // first move still reaches the view.
    if (!m_hasMarkers)
        link = tableLink.isEmpty() ? linkAt(*document(), *position) : tableLink;
    const bool unchanged = link && link == m_hoveredLink;
    m_hoveredLink = link;
    if (unchanged && event->buttons() == Qt::NoButton) {
        event->accept();
        return;
    }
    QtUtils::TextWidget::mouseMoveEvent(event);
    // Comes after the view's handling, which may set the cursor itself.
    showTableLink(tableLink, event->position());
}

void ChatTextWidget::showTableLink(const QString& link, QPointF viewportPoint)
{
    if (link == m_tableLink)
        return;
    QWidget* port = viewport();
    // The cursor is saved only when coming from outside table links. Going straight from one to
    // another would otherwise save the pointing hand as the cursor to restore.
    if (m_tableLink.isEmpty() && port->cursor().shape() != Qt::PointingHandCursor)
        m_cursorOffLink = port->cursor();
    m_tableLink = link;
    // The view points at its own links itself.
    if (!link.isEmpty())
        port->setCursor(Qt::PointingHandCursor);
    else if (anchorAt(viewportPoint.toPoint()).isEmpty())
        port->setCursor(m_cursorOffLink);
}

void ChatTextWidget::mousePressEvent(QMouseEvent* event)
{
    m_pressedTableLink = event->button() == Qt::LeftButton ? tableLinkAt(event->position()) : QString();
    m_selectingInTable = false;
    if (event->button() == Qt::LeftButton && m_tables->count() > 0) {
        const QPointF point = documentPointOf(*this, event->position());
        const int position = positionAt(point);
        // The view's own handling would start its selection (or a drag of
        // it) over the whole table. Cleared first: a change of the view's
        // selection clears the table's.
        if (m_tables->isTableAt(position)) {
            clearOwnSelection();
            // If no selection starts here, the flag stays false and the press goes on to the
            // view's handler below.
            m_selectingInTable = m_tables->startSelection(point, position);
        } else {
            m_tables->clearSelection();
        }
    }
    if (!m_selectingInTable) {
        QtUtils::TextWidget::mousePressEvent(event);
        return;
    }
    event->accept();
}

void ChatTextWidget::clearOwnSelection()
{
    if (!textCursor().hasSelection())
        return;
    // Setting the cursor scrolls to it: the view stays where the reader
    // pressed.
    const int x = horizontalScrollBar()->value();
    const int y = verticalScrollBar()->value();
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}

void ChatTextWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_tables->count() > 0) {
        const QPointF point = documentPointOf(*this, event->position());
        const int position = positionAt(point);
        if (m_tables->isTableAt(position)) {
            clearOwnSelection();
            m_tables->selectWordAt(point, position);
            // With the flag down, moves before the release do not extend the word just taken.
            m_selectingInTable = false;
            event->accept();
            return;
        }
    }
    QtUtils::TextWidget::mouseDoubleClickEvent(event);
}

void ChatTextWidget::keyPressEvent(QKeyEvent* event)
{
    // Comparing with the standard key covers each shortcut the platform has for copying, such as
    // Ctrl+Insert beside Ctrl+C on Windows.
    if (event == QKeySequence::Copy && m_tables->hasSelection()) {
        copyTableSelection();
        event->accept();
        return;
    }
    QtUtils::TextWidget::keyPressEvent(event);
}

void ChatTextWidget::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu(documentPointOf(*this, event->pos()).toPoint());
    if (!menu)
        return;
    // The menu's Copy copies the view's own selection, which is empty
    // while a table holds one: then it copies nothing, and this copies.
    auto* copyAction = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
    // If the menu has no action of this name, it is shown as it is. Qt disables Copy while the
    // view itself has nothing selected, hence the enabling.
    if (copyAction && m_tables->hasSelection()) {
        copyAction->setEnabled(true);
        connect(copyAction, &QAction::triggered, this, &ChatTextWidget::copyTableSelection);
    }
    // popup() returns at once, so the menu, which is ours to delete, has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ChatTextWidget::copyTableSelection()
{
    // With no data the clipboard keeps what it had; otherwise it takes ownership of the object.
    if (QMimeData* mime = m_tables->createSelectionMimeData())
        QGuiApplication::clipboard()->setMimeData(mime);
}

void ChatTextWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_selectingInTable = false;
    // Taken and forgotten in one step, so one press can count for one release at most.
    const QString pressed = std::exchange(m_pressedTableLink, QString());
    // Queued until this event is done, so checkFocus() sees the selection as the release leaves
    // it.
    if (event->button() == Qt::LeftButton)
        QTimer::singleShot(0, this, &ChatTextWidget::checkFocus);
    QtUtils::TextWidget::mouseReleaseEvent(event);
    // A click, as the view takes one on its own links: pressed and released
    // on the same link, nothing selected.
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() && !textCursor().hasSelection() &&
        !m_tables->hasSelection() && tableLinkAt(event->position()) == pressed)
        handleLink(QUrl(pressed));
}

// Qt calls this for copying and for dragging the selection. When the tables return null, the view
// builds the data itself.
QMimeData* ChatTextWidget::createMimeDataFromSelection() const
{
    if (QMimeData* mime = m_tables->createMimeData(textCursor()))
        return mime;
    return QtUtils::TextWidget::createMimeDataFromSelection();
}

void ChatTextWidget::checkFocus()
{
    if (!textCursor().hasSelection() && !m_tables->hasSelection())
        emit focusInput();
}

void ChatTextWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ChatTextWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt sends moves only after the drag was accepted on entering, where the file was checked.
    event->acceptProposedAction();
}

void ChatTextWidget::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // Looked up again, since the file may have gone while the drag was under way; then nothing is
    // sent.
    const QString path = droppedFile(event->mimeData());
    if (!path.isEmpty())
        emit sendFile(path);
}

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {}

void LineEdit::keyPressEvent(QKeyEvent* event)
{
    // Ctrl with Left, Right, Home or End edits, as in any text field here:
    // QLineEdit moves by word itself; to the start or end of the line we do.
    if (event->modifiers() & Qt::ControlModifier) {
        // Shift extends the selection to the new place instead of only moving there.
        const bool mark = event->modifiers() & Qt::ShiftModifier;
        switch (event->key()) {
        case Qt::Key_Home:
            home(mark);
            return;
        case Qt::Key_End:
            end(mark);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
            QLineEdit::keyPressEvent(event);
            return;
        default:
            break;
        }
    }
    // The cast gives null when the line stands in a window of another kind, and the field then
    // handles the key directly. In the main window, a key that globalKeyEvent() takes does not
    // reach the field.
    auto* main = qobject_cast<Gui*>(window());
    if (main && main->globalKeyEvent(event))
        return;
    QLineEdit::keyPressEvent(event);
}

void LineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit leftReleased();
}

}  // namespace KvoTovani
