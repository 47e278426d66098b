/*
 * Lays canned responses out as lines grouped by category path, the groups' places fixed at
 * construction. Without text to match, only the groups are kept and line() reads the set itself,
 * so canRead() must hold before line() is called; otherwise line() answers from a list of the
 * hits.
 */
#include "model/tovani_canned_outline.h"

#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QMap>

#include <algorithm>
#include <cstddef>

namespace KvoTovani {

CannedOutline::CannedOutline(const CannedSet* canned, const QString& query)
    : m_search(query, CannedSearch::SortBy::Score, {})
{
    const auto addGroup = [this](const QString& path, size_t responses, size_t firstResponse) {
        m_groups.push_back({path, m_size, responses, firstResponse});
        m_size += m_groups.back().lineCount();
    };
    if (!canned)
        return;
    if (m_search.match().isEmpty()) {
        // Every response scores 0, so the query's order is the set's by text.
        m_canned = canned;
        m_serial = canned->serial();
        m_seen = canned->changeCount();
        size_t responses = 0;
        const QMap<QString, qsizetype>& paths = canned->pathCounts();
        // The running sum gives each group its first place in the set's order: paths of 3 and 2
        // responses start at 0 and 3.
        for (auto path = paths.cbegin(); path != paths.cend(); ++path) {
            addGroup(path.key(), static_cast<size_t>(path.value()), responses);
            responses += static_cast<size_t>(path.value());
        }
        return;
    }
    CannedRows rows(m_search.hits(canned), m_search.sortBy());
    // Rows of one group keep the query's order; groups follow their paths'.
    QMap<QString, std::vector<size_t>> groups;
    for (size_t row = 0; row < rows.size(); ++row)
        groups[canned->categoryPath(rows.slot(row))].push_back(row);
    m_hits.reserve(rows.size());
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        addGroup(group.key(), group.value().size(), m_hits.size());
        for (size_t row : group.value())
            m_hits.push_back({false, false, group.key(), rows.id(row), rows.record(row)});
    }
}

bool CannedOutline::canRead(const CannedSet* canned) const
{
    if (!m_canned)
        return true;
    // The pointer is compared first, so a null or different set is turned away before its serial
    // is read.
    return canned == m_canned && canned->serial() == m_serial && canned->changeCount() == m_seen;
}

size_t CannedOutline::groupOf(size_t at) const
{
    const auto after = std::upper_bound(m_groups.cbegin(), m_groups.cend(), at,
                                        [](size_t line, const Group& group) { return line < group.firstLine; });
    return static_cast<size_t>(after - m_groups.cbegin()) - 1;
}

CannedOutline::Line CannedOutline::line(size_t at) const
{
    const Group& group = m_groups[groupOf(at)];
    size_t response = at - group.firstLine;
    if (group.hasHeader()) {
        if (response == 0)
            return {true, group.firstLine > 0, group.path, {}, {}};
        --response;
    }
    response += group.firstResponse;
    if (!m_canned)
        return m_hits[response];
    const int slot = m_canned->slotInOrder(response);
    return {false, false, group.path, m_canned->id(slot), m_canned->record(slot)};
}

}  // namespace KvoTovani
