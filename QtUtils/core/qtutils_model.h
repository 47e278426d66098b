// Item-model helpers: a set as a sorted list, and rows kept equal to a list of
// keys with the fewest model changes.
//
// synchronizeModel makes the rows under parent hold exactly the keys, in list
// order, in column 0 under role. Surplus rows go from the end in one removal;
// a row whose key already matches at its position is left untouched (no
// write, no fill); any other row is removed and a new one inserted in its
// place; missing rows are inserted. Each inserted row gets its key under role
// and, when fill is given, one fill(model, index of column 0) so the caller
// sets the other columns. The comparison is by position, so a key inserted at
// the front replaces every later row. A parent without columns gets one.
//
// Runs on the model's thread (the GUI thread). Throws only what the model or
// fill throw.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace QtUtils {

template <typename T>
QList<T> sorted(const QSet<T>& set)
{
    QList<T> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

using ModelRowFill = std::function<void(QAbstractItemModel* model, const QModelIndex& index)>;

template <typename List>
void synchronizeModel(QAbstractItemModel* model, const List& keys, const QModelIndex& parent, int role,
                      const ModelRowFill& fill)
{
    using Key = typename List::value_type;
    if (model->columnCount(parent) == 0)
        model->insertColumn(0, parent);
    const int wanted = static_cast<int>(keys.size());
    const int rows = model->rowCount(parent);
    if (rows > wanted)
        model->removeRows(wanted, rows - wanted, parent);

    for (int row = 0; row < wanted; ++row) {
        const Key& key = keys.at(row);
        if (row < model->rowCount(parent)) {
            const QVariant present = model->data(model->index(row, 0, parent), role);
            if (present.isValid() && present.template value<Key>() == key)
                continue;
            model->removeRow(row, parent);
        }
        model->insertRow(row, parent);
        const QModelIndex index = model->index(row, 0, parent);
        model->setData(index, QVariant::fromValue(key), role);
        if (fill)
            fill(model, index);
    }
}

}  // namespace QtUtils
