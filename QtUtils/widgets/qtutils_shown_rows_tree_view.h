// QtUtils::ShownRowsTreeView: a tree view that follows data changes only of
// the rows it can show, for trees of thousands of rows whose children
// change while their parents are collapsed (the supporter list's chats under
// each supporter).
//
// QTreeView answers every dataChanged by looking the row up among the rows
// it has laid out, a search from the row it found last that reads them all
// when the row is not among them: a refresh that writes the children of
// thousands of collapsed rows costs the number of children times the number
// of rows. This view passes a change on to QTreeView only when every
// ancestor of the changed rows (below the root index) is expanded; a row
// under a collapsed ancestor has no place, height or editor in the view to
// update, and is read from the model afresh when its ancestors expand. While
// an accessibility client listens, every change is passed on, so that it
// hears each one as before.
//
// Owned by its Qt parent; GUI thread only. Throws nothing but allocation.
#pragma once

#include <QtWidgets/QTreeView>

namespace QtUtils {

class ShownRowsTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit ShownRowsTreeView(QWidget* parent = nullptr);

    // True when every ancestor of index below the root index is expanded,
    // and for an invalid index.
    bool isShowable(const QModelIndex& index) const;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
};

}  // namespace QtUtils
