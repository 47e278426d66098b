#include "widgets/qtutils_completer.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>

namespace QtUtils {

StaticCompleter::StaticCompleter(QLineEdit* edit, QAbstractItemView* view) : QObject(edit), m_edit(edit), m_view(view)
{
    connect(view, &QObject::destroyed, this, &QObject::deleteLater);
    edit->installEventFilter(this);
    view->installEventFilter(this);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(view, &QAbstractItemView::activated, this, qOverload<QModelIndex>(&StaticCompleter::activated));
    if (QItemSelectionModel* selection = view->selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this, &StaticCompleter::currentChanged);
    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &StaticCompleter::rowsChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &StaticCompleter::rowsChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &StaticCompleter::rowsChanged);
    }
}

bool StaticCompleter::listKey(const QKeyEvent* event)
{
    // With Ctrl or Alt these are the window's keys (Ctrl+Page Down moves to
    // the next chat), which the line edit passes on.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    // Tab would take the keys on to the next widget (a toolbar, the Send
    // button), where what is typed next would act instead of being text.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

bool StaticCompleter::eventFilter(QObject* watched, QEvent* event)
{
    // Only keys: the pointers are not touched for the events a widget's
    // destructor sends, when it is no longer of its own type.
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::ShortcutOverride) || !m_edit || !m_view)
        return QObject::eventFilter(watched, event);
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    if (watched == m_edit) {
        if (press && key == Qt::Key_Down) {
            emit entering();
            if (m_view && m_view->model() && m_view->model()->rowCount() > 0) {
                enter();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
    if (watched != m_view)
        return QObject::eventFilter(watched, event);
    if (!listKey(keyEvent)) {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return QObject::eventFilter(watched, event);
        default:
            break;
        }
        // The line edit's own keys (a paste, a move by word) are its, not a
        // shortcut's: it answers the override as if it had the keys.
        if (press)
            handBack();
        QCoreApplication::sendEvent(m_edit, event);
        return true;
    }
    if (!press)
        return QObject::eventFilter(watched, event);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activated(m_view->currentIndex());
        return true;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        handBack();
        emit cancel();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void StaticCompleter::enter()
{
    m_textAtDown = m_edit->text();
    m_cursorAtDown = m_edit->cursorPosition();
    // In the list before the focus moves: a view without a current row makes
    // its first row current as it takes the focus, and then the row below
    // is no change; its text must be known all the same, or a reset would
    // find no row to stay on.
    m_inList = true;
    m_view->setFocus();
    m_view->setCurrentIndex(m_view->model()->index(0, 0));
    m_current = m_view->currentIndex().data(Qt::DisplayRole).toString();
}

void StaticCompleter::handBack()
{
    m_inList = false;
    m_current.clear();
    if (!m_view || !m_edit)
        return;
    // No current row either: the next Down shows its row anew.
    if (QItemSelectionModel* selection = m_view->selectionModel())
        selection->clear();
    if (m_edit->text() == m_textAtDown)
        m_edit->setCursorPosition(m_cursorAtDown);
    else
        m_edit->deselect();
    m_edit->setFocus(Qt::OtherFocusReason);
}

bool StaticCompleter::hasKeys() const
{
    return m_inList && m_view && m_view->window()->focusWidget() == m_view;
}

void StaticCompleter::rowsChanged()
{
    if (!hasKeys())
        return;
    QAbstractItemModel* model = m_view->model();
    QModelIndexList same;
    if (model && model->rowCount() > 0)
        same = model->match(model->index(0, 0), Qt::DisplayRole, m_current, 1, Qt::MatchExactly);
    if (same.isEmpty()) {
        handBack();
        return;
    }
    if (m_view->currentIndex() != same.first())
        m_view->setCurrentIndex(same.first());
}

void StaticCompleter::activated(QModelIndex index)
{
    if (!index.isValid() || !m_view)
        return;
    m_view->clearSelection();
    emit activated(index.data(Qt::DisplayRole).toString());
}

void StaticCompleter::currentChanged()
{
    if (!m_view)
        return;
    const QModelIndex current = m_view->currentIndex();
    if (m_inList && current.isValid())
        m_current = current.data(Qt::DisplayRole).toString();
    emit highlighted(current.data(Qt::DisplayRole).toString());
}

}  // namespace QtUtils
