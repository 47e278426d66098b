#include "app/tovani_chat_pane_parts.h"

#include "app/tovani_chat_text_lookup.h"
#include "app/tovani_gui.h"
#include "app/tovani_phone.h"

#include "core/qtutils_files.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QScrollBar>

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
    PhoneCaller::watchSelection(this);
    connect(document(), &QTextDocument::contentsChange, this, &ChatTextWidget::onContentsChange);
}

void ChatTextWidget::onContentsChange(int position, int, int added)
{
    if (!m_hasMarkers)
        m_hasMarkers = hasMarkerBlock(*document(), position, position + added);
    if (!m_hasFloats)
        m_hasFloats = hasFloatingObject(*document(), position, position + added);
}

void ChatTextWidget::mouseMoveEvent(QMouseEvent* event)
{
    std::optional<QString> link;
    if (!m_hasMarkers) {
        // The view's own mapping from the viewport to the document.
        const int x = isRightToLeft() ? horizontalScrollBar()->maximum() - horizontalScrollBar()->value()
                                      : horizontalScrollBar()->value();
        const QPointF point = event->position() + QPointF(x, verticalScrollBar()->value());
        std::optional<int> position;
        if (!m_hasFloats)
            position = exactPositionAt(*document(), point);
        link = linkAt(*document(), position ? *position : document()->documentLayout()->hitTest(point, Qt::ExactHit));
    }
    const bool unchanged = link && link == m_hoveredLink;
    m_hoveredLink = link;
    if (unchanged && event->buttons() == Qt::NoButton) {
        event->accept();
        return;
    }
    QtUtils::TextWidget::mouseMoveEvent(event);
}

void ChatTextWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QTimer::singleShot(0, this, &ChatTextWidget::checkFocus);
    QtUtils::TextWidget::mouseReleaseEvent(event);
}

void ChatTextWidget::checkFocus()
{
    if (!textCursor().hasSelection())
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

}  // namespace KvoTovani
