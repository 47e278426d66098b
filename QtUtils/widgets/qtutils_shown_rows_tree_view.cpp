#include "widgets/qtutils_shown_rows_tree_view.h"

#include <QtGui/QAccessible>

namespace QtUtils {

ShownRowsTreeView::ShownRowsTreeView(QWidget* parent) : QTreeView(parent) {}

bool ShownRowsTreeView::isShowable(const QModelIndex& index) const
{
    const QModelIndex root = rootIndex();
    for (QModelIndex ancestor = index.parent(); ancestor.isValid() && ancestor != root; ancestor = ancestor.parent()) {
        if (!isExpanded(ancestor))
            return false;
    }
    return true;
}

void ShownRowsTreeView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // The rows of one change share their parent, so one look up its
    // ancestors says whether any of them is laid out.
    if (!QAccessible::isActive() && !isShowable(topLeft))
        return;
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

}  // namespace QtUtils
