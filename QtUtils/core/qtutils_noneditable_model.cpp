/*
 * Replaces the per-item flags with one fixed answer, so an item's setEditable(true) changes
 * nothing here.
 */
#include "core/qtutils_noneditable_model.h"

namespace QtUtils {

NonEditableModel::NonEditableModel(QObject* parent) : QStandardItemModel(parent) {}

Qt::ItemFlags NonEditableModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace QtUtils
