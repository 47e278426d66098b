#include "app/tovani_chat_pane_parts.h"

#include "app/tovani_chat_line.h"
#include "app/tovani_chat_tables.h"
#include "app/tovani_chat_text_lookup.h"
#include "app/tovani_gui.h"
#include "app/tovani_phone.h"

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
    m_tables = new ChatTables(this);
    PhoneCaller::watchSelection(this, [this] { return selectedText(); });
    connect(document(), &QTextDocument::contentsChange, this, &ChatTextWidget::onContentsChange);
    connect(this, &QTextEdit::selectionChanged, this, &ChatTextWidget::onSelectionChanged);
    connect(m_tables, &ChatTables::selectionChanged, this, &QTextEdit::selectionChanged);
    // A range that changes (the view grows or shrinks, or the text does)
    // keeps a view that showed the end at the end. Qt announces the new
    // range before it clamps the value to it, so the flag still tells where
    // the reader was.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::valueChanged, this, [this, bar](int value) { m_atEnd = value >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_atEnd)
            bar->setValue(maximum);
    });
}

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

void ChatTextWidget::lineAdded()
{
    // Formats are numbered as the document first meets them: the highest
    // number the newest line uses is how many the document holds.
    int formats = 0;
    const QTextDocument* text = document();
    for (QTextBlock block = text->lastBlock(); block.isValid(); block = block.previous()) {
        if (block != text->lastBlock() && chatLineOf(block))
            break;
        m_heightBound += heightBound(block);
        formats = std::max({formats, block.blockFormatIndex(), block.charFormatIndex()});
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            formats = std::max(formats, it.fragment().charFormatIndex());
    }
    if (formats > maxFormats)
        rebuild();
    else if (text->blockCount() > maxBlocks || text->characterCount() + m_tables->characterCount() > maxCharacters ||
             m_heightBound > maxHeight)
        dropOldestLines();
}

qreal ChatTextWidget::heightBound(const QTextBlock& block) const
{
    // The largest picture the chat line bounds let through.
    constexpr qreal tallestPicture = 1024;
    // A table cell's padding, spacing and borders as the bounds clamp them.
    constexpr qreal cellFrame = 6 * 16;
    const QFont shown = document()->defaultFont();
    const qreal row = QFontMetricsF(shown).lineSpacing();
    const QTextBlockFormat format = block.blockFormat();
    qreal height = format.topMargin() + format.bottomMargin() + row;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat chars = fragment.charFormat();
        const qreal fragmentRow = QFontMetricsF(chars.font().resolve(shown)).lineSpacing();
        if (chars.isImageFormat()) {
            const qreal named = chars.toImageFormat().height();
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

void ChatTextWidget::rebuild()
{
    struct Kept {
        QDateTime time;
        QString html;
    };
    // Newest first.
    std::vector<Kept> kept;
    const QTextDocument* text = document();
    int blocks = 1;
    qsizetype characters = olderLinesNotice().size() + 1;
    int pieces = 0;
    int lineBlocks = 0;
    qsizetype lineCharacters = 0;
    int linePieces = 0;
    qreal height = 0;
    qreal lineHeight = 0;
    bool dropped = m_olderLines;
    const ChatLine* line = nullptr;
    for (QTextBlock block = text->lastBlock();; block = block.previous()) {
        const ChatLine* ends = block.isValid() ? chatLineOf(block) : nullptr;
        if (line && (ends || !block.isValid())) {
            if (!kept.empty() &&
                (blocks + lineBlocks > maxBlocks - maxBlocks / 8 ||
                 characters + lineCharacters > maxCharacters - maxCharacters / 8 ||
                 pieces + linePieces > maxFormats / 2 || height + lineHeight > maxHeight - maxHeight / 8)) {
                dropped = true;
                break;
            }
            kept.push_back({line->time(), line->html()});
            blocks += std::exchange(lineBlocks, 0);
            characters += std::exchange(lineCharacters, 0);
            pieces += std::exchange(linePieces, 0);
            height += std::exchange(lineHeight, 0);
        }
        if (!block.isValid())
            break;
        if (ends)
            line = ends;
        ++lineBlocks;
        lineCharacters += block.length() + m_tables->characterCountIn(block);
        lineHeight += heightBound(block);
        linePieces += 1;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
            ++linePieces;
    }
    clear();
    if (dropped) {
        QTextCharFormat notice;
        notice.setFontItalic(true);
        QTextCursor(document()).insertText(olderLinesNotice(), notice);
        m_olderLines = true;
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        auto* shown = new ChatLine(it->time, it->html, this);
        if (!shown->appendOk())
            delete shown;
    }
    m_heightBound = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        m_heightBound += heightBound(block);
}

void ChatTextWidget::dropOldestLines()
{
    // Every removal from the front moves all the blocks after it: it runs
    // once for many lines, not for each.
    constexpr int keptBlocks = maxBlocks - maxBlocks / 8;
    constexpr int keptCharacters = maxCharacters - maxCharacters / 8;
    constexpr qreal keptHeight = maxHeight - maxHeight / 8;
    QTextDocument* text = document();
    int blocks = text->blockCount() + 1;
    qsizetype characters = text->characterCount() + m_tables->characterCount() + olderLinesNotice().size() + 1;
    qreal height = m_heightBound;
    qreal leaving = 0;
    qreal left = 0;
    QTextBlock last;
    // The newest line's last block is the document's: the lines before it may leave.
    for (QTextBlock block = text->begin(); block.isValid() && block != text->lastBlock(); block = block.next()) {
        --blocks;
        characters -= block.length() + m_tables->characterCountIn(block);
        leaving += heightBound(block);
        if (!chatLineOf(block))
            continue;
        last = block;
        left = leaving;
        if (blocks <= keptBlocks && characters <= keptCharacters && height - left <= keptHeight)
            break;
    }
    if (last.isValid())
        replaceWithNotice(last, left);
}

void ChatTextWidget::giveWay(qsizetype characters)
{
    qsizetype leaving = 0;
    qreal height = 0;
    qreal left = 0;
    QTextBlock last;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        leaving += block.length() + m_tables->characterCountIn(block);
        height += heightBound(block);
        if (!chatLineOf(block))
            continue;
        last = block;
        left = height;
        if (leaving >= characters)
            break;
    }
    if (last.isValid())
        replaceWithNotice(last, left);
}

void ChatTextWidget::replaceWithNotice(const QTextBlock& last, qreal leftHeight)
{
    // The notice, where there is one, leaves with the lines after it and
    // comes back in their place, in the block that ended the last of them.
    const int end = last.position() + last.length() - 1;
    m_tables->release(0, end);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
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
    m_heightBound = m_heightBound - leftHeight + heightBound(cursor.block());
}

void ChatTextWidget::onContentsChange(int position, int, int added)
{
    if (document()->isEmpty()) {
        m_olderLines = false;
        m_heightBound = 0;
    }
    if (!m_hasMarkers)
        m_hasMarkers = hasMarkerBlock(*document(), position, position + added);
    if (!m_hasFloats)
        m_hasFloats = hasFloatingObject(*document(), position, position + added);
}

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
    std::optional<int> position;
    if (!m_hasMarkers || m_tables->count() > 0)
        position = positionAt(point);
    const QString tableLink = position ? m_tables->anchorAt(point, *position) : QString();
    std::optional<QString> link;
    if (!m_hasMarkers)
        link = tableLink.isEmpty() ? linkAt(*document(), *position) : tableLink;
    const bool unchanged = link && link == m_hoveredLink;
    m_hoveredLink = link;
    if (unchanged && event->buttons() == Qt::NoButton) {
        event->accept();
        return;
    }
    QtUtils::TextWidget::mouseMoveEvent(event);
    showTableLink(tableLink, event->position());
}

void ChatTextWidget::showTableLink(const QString& link, QPointF viewportPoint)
{
    if (link == m_tableLink)
        return;
    QWidget* port = viewport();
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
            m_selectingInTable = false;
            event->accept();
            return;
        }
    }
    QtUtils::TextWidget::mouseDoubleClickEvent(event);
}

void ChatTextWidget::keyPressEvent(QKeyEvent* event)
{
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
    if (copyAction && m_tables->hasSelection()) {
        copyAction->setEnabled(true);
        connect(copyAction, &QAction::triggered, this, &ChatTextWidget::copyTableSelection);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ChatTextWidget::copyTableSelection()
{
    if (QMimeData* mime = m_tables->createSelectionMimeData())
        QGuiApplication::clipboard()->setMimeData(mime);
}

void ChatTextWidget::mouseReleaseEvent(QMouseEvent* event)
{
    m_selectingInTable = false;
    const QString pressed = std::exchange(m_pressedTableLink, QString());
    if (event->button() == Qt::LeftButton)
        QTimer::singleShot(0, this, &ChatTextWidget::checkFocus);
    QtUtils::TextWidget::mouseReleaseEvent(event);
    // A click, as the view takes one on its own links: pressed and released
    // on the same link, nothing selected.
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() && !textCursor().hasSelection() &&
        !m_tables->hasSelection() && tableLinkAt(event->position()) == pressed)
        handleLink(QUrl(pressed));
}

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
    event->acceptProposedAction();
}

void ChatTextWidget::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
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
