#include "widgets/qtutils_completer.h"

#include <QAbstractItemView>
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
}

bool StaticCompleter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !m_edit || !m_view)
        return QObject::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_edit) {
        if (key == Qt::Key_Down) {
            emit entering();
            if (m_view && m_view->model() && m_view->model()->rowCount() > 0) {
                m_view->setFocus();
                m_view->setCurrentIndex(m_view->model()->index(0, 0));
                return true;
            }
        }
    } else if (watched == m_view) {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            activated(m_view->currentIndex());
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Space:
            m_view->clearSelection();
            emit cancel();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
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
    if (m_view)
        emit highlighted(m_view->currentIndex().data(Qt::DisplayRole).toString());
}

}  // namespace QtUtils
