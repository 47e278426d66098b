#include "model/tovani_canned_outline.h"

#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QMap>

#include <utility>

namespace KvoTovani {

CannedOutline::CannedOutline(const CannedSet* canned, const QString& query)
    : m_search(query, CannedSearch::SortBy::Score, {})
{
    CannedRows rows(m_search.hits(canned), m_search.sortBy());
    // Rows of one group keep the query's order; groups follow their paths'.
    QMap<QString, std::vector<size_t>> groups;
    for (size_t row = 0; row < rows.size(); ++row)
        groups[canned->facts(rows.slot(row)).categoryPath].push_back(row);
    m_lines.reserve(rows.size() + static_cast<size_t>(groups.size()));
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString& path = group.key();
        if (!path.isEmpty())
            m_lines.push_back({true, !m_lines.empty(), path, {}, {}});
        for (size_t row : group.value())
            m_lines.push_back({false, false, path, rows.id(row), rows.record(row)});
    }
}

}  // namespace KvoTovani
