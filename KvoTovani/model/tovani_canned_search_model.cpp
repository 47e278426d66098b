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
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

QVariant CannedSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.parent().isValid() || index.column() != 0 ||
        index.row() < 0 || index.row() >= rowCount())
        return {};
    putInOrder();
    const int slot = m_hits.slotNumbers.at(static_cast<size_t>(index.row()));
    return cannedText(m_hits.table->at(static_cast<size_t>(slot)).record);
}

void CannedSearchModel::putInOrder() const
{
    if (m_ordered)
        return;
    m_search.order(m_hits);
    m_ordered = true;
}

void CannedSearchModel::clear()
{
    beginResetModel();
    m_hits = {};
    m_ordered = true;
    endResetModel();
}

void CannedSearchModel::update(QString query, CannedSearch::SortBy sortBy, const QSet<CannedSearch::Boost>& boosts)
{
    CannedSearch search(std::move(query), sortBy, boosts);
    CannedSearch::Hits hits = search.hits(m_lookup ? m_lookup(m_connection_id) : nullptr);
    beginResetModel();
    m_search = std::move(search);
    m_hits = std::move(hits);
    m_ordered = false;
    endResetModel();
}

void CannedSearchModel::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    putInOrder();
    QStringList explain;
    for (int slot : m_hits.slotNumbers)
        explain << m_search.explain(CannedSet::factsOf(m_hits.table->at(static_cast<size_t>(slot)).record));
    inspect->addMember(explain.join(QStringLiteral("\n\n")), QVariant());
}

}  // namespace KvoTovani
