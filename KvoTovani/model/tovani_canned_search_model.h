// KvoTovani::CannedSearchModel: the list of canned texts that the chat
// input offers to complete the word at the cursor, the results of one
// search over the canned responses of one connection.
//
// The chat pane owns it (Qt parent). Its rows change only inside a model
// reset, so a view's current row never points past the end; data() answers
// only rows that exist. The responses come from the registry's model of the
// connection unless the creator hands over another lookup. An update only
// counts the hits: they are put in order as far as rows are asked for
// (CannedRows), and explained only for the object inspector; for the
// short terms of the first keys, the set's lists give the count and the
// first rows, and the rest is searched when a view scrolls to it. The rows keep
// the responses as they were at the update until searchAgain() runs the
// same search over the connection's set as it is then.
//
// GUI thread only. Nothing throws.
#pragma once

#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QModelIndex>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class CannedSearchModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The canned set of a connection, nullptr when it has no model.
    using Lookup = std::function<const CannedSet*(int connectionId)>;

    CannedSearchModel(QObject* parent, int connectionId, Lookup lookup = registryCanned);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The response text of the row under Qt::DisplayRole; nothing else.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void clear();
    void update(QString query, CannedSearch::SortBy sortBy, const QSet<CannedSearch::Boost>& boosts);

public slots:
    // The last update's search again, for a set that changed: a response
    // removed leaves the rows, a changed one shows its new text. Nothing
    // after clear(), and before the first update.
    void searchAgain();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // Whether the row can be read, completing the rows when they hold only
    // the first few.
    bool hasRow(size_t row) const;
    // The connection's set as it is now, or nullptr.
    const CannedSet* canned() const;

    int m_connection_id;
    Lookup m_lookup;
    CannedSearch m_search;
    // Whether the rows are those of m_search (an update, not a clear, came last).
    bool m_searched = false;
    // Reading a row orders the rows up to it.
    mutable CannedRows m_rows;
};

}  // namespace KvoTovani
