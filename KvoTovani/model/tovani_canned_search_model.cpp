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
    return parent.isValid() ? 0 : static_cast<int>(m_results.size());
}

QVariant CannedSearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.parent().isValid() || index.column() != 0 ||
        index.row() < 0 || index.row() >= m_results.size())
        return {};
    return cannedText(m_results.at(index.row()).record);
}

void CannedSearchModel::clear()
{
    beginResetModel();
    m_results.clear();
    endResetModel();
}

void CannedSearchModel::update(QString query, CannedSearch::SortBy sortBy, const QSet<CannedSearch::Boost>& boosts)
{
    QList<CannedSearch::Result> results;
    CannedSearch(std::move(query), sortBy, boosts).search(results, m_lookup ? m_lookup(m_connection_id) : nullptr);
    beginResetModel();
    m_results = std::move(results);
    endResetModel();
}

void CannedSearchModel::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    QStringList explain;
    for (const auto& result : m_results)
        explain << result.explanation;
    inspect->addMember(explain.join(QStringLiteral("\n\n")), QVariant());
}

}  // namespace KvoTovani
