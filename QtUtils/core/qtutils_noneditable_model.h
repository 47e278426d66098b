// QtUtils::NonEditableModel: a standard item model whose items can be
// selected but never edited, checked or dragged - the base of the console's
// list models. flags() answers selectable and enabled for every index, an
// invalid one included. Owned by its Qt parent; GUI thread only, like any item
// model. Throws nothing.
#pragma once

#include <QStandardItemModel>

namespace QtUtils {

class NonEditableModel : public QStandardItemModel {
    Q_OBJECT

public:
    explicit NonEditableModel(QObject* parent);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

}  // namespace QtUtils
