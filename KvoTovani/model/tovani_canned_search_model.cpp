/*
 * Keeps one search with its rows and serves them to views as a flat list. update() replaces both,
 * searchAgain() runs the kept search over the set the lookup gives at that moment, and clear()
 * empties the rows but leaves the search object, with m_searched telling that it no longer counts.
 * Reads go through hasRow(), which may first fetch the remaining hits, so even a const read can
 * change m_rows.
 */
#include "model/tovani_canned_search_model.h"

#include "core/qtutils_vdb_optin.h"

#include <QtCore/QStringList>

#include <utility>

namespace KvoTovani {

CannedSearchModel::CannedSearchModel(QObject* parent, int connectionId, Lookup lookup)
    : QAbstractListModel(parent),
      m_connection_id(connectionId),
      m_lookup(std::move(lookup))
{
}

int CannedSearchModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row of this list, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant CannedSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.parent().isValid() || index.column() != 0 ||
        index.row() < 0 || index.row() >= rowCount() || !hasRow(static_cast<size_t>(index.row())))
        return {};
    return cannedText(m_rows.record(static_cast<size_t>(index.row())));
}

const CannedSet* CannedSearchModel::canned() const
{
    return m_lookup ? m_lookup(m_connection_id) : nullptr;
}

bool CannedSearchModel::hasRow(size_t row) const
{
    if (m_rows.hasRow(row))
        return true;
    // Rows past the first few of a short term: the full search, over the
    // responses as they were at the update.
    if (row >= m_rows.size())
        return false;
    // size() may count rows that are not held yet. The kept hits go along, so that the new ones
    // fit the table the first rows came from.
    m_rows.complete(m_search.allHits(canned(), m_rows.hits()));
    return m_rows.hasRow(row);
}

void CannedSearchModel::clear()
{
    beginResetModel();
    m_rows = {};
    m_searched = false;
    endResetModel();
}

void CannedSearchModel::update(QString query, CannedSearch::SortBy sortBy, const QSet<CannedSearch::Boost>& boosts)
{
    CannedSearch search(std::move(query), sortBy, boosts);
    // Searched before the reset begins, while m_search and m_rows still serve the old rows, and
    // before the local search is moved away.
    CannedRows rows(search.firstHits(canned()), search.sortBy());
    beginResetModel();
    m_search = std::move(search);
    m_rows = std::move(rows);
    m_searched = true;
    endResetModel();
}

void CannedSearchModel::searchAgain()
{
    if (!m_searched)
        return;
    CannedRows rows(m_search.firstHits(canned()), m_search.sortBy());
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void CannedSearchModel::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    QStringList explain;
    // Asking hasRow() for each row completes a partial result, so the explanation covers all the
    // rows.
    for (size_t row = 0; row < m_rows.size() && hasRow(row); ++row)
        explain << m_search.explain(CannedSet::factsOf(m_rows.record(row)));
    inspect->addMember(explain.join(QStringLiteral("\n\n")), QVariant());
}

}  // namespace KvoTovani
