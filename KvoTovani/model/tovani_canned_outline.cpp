#include "model/tovani_canned_outline.h"

#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QLatin1Char>
#include <QtCore/QMap>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace KvoTovani {

CannedOutline::CannedOutline(const CannedSet* canned, const QString& query)
    : m_search(query, CannedSearch::SortBy::Score, {})
{
    CannedRows rows(m_search.hits(canned), m_search.sortBy());
    m_canFollow = canned && m_search.match().isEmpty();
    if (m_canFollow) {
        m_serial = canned->serial();
        m_seen = canned->changeCount();
    }
    // Rows of one group keep the query's order; groups follow their paths'.
    QMap<QString, std::vector<size_t>> groups;
    for (size_t row = 0; row < rows.size(); ++row)
        groups[canned->facts(rows.slot(row)).categoryPath].push_back(row);
    m_lines.reserve(rows.size() + static_cast<size_t>(groups.size()));
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString& path = group.key();
        if (!path.isEmpty())
            m_lines.push_back({true, !m_lines.empty(), path, {}, {}, {}});
        for (size_t row : group.value())
            m_lines.push_back(
                {false, false, path, rows.id(row), rows.record(row), canned->facts(rows.slot(row)).lowerText});
    }
}

bool CannedOutline::follow(const CannedSet* canned)
{
    if (!m_canFollow || !canned || canned->serial() != m_serial)
        return false;
    std::vector<QString> ids;
    if (!canned->changedSince(m_seen, ids) || ids.size() > maxFollowed)
        return false;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const QString& id : ids) {
        removeResponse(id);
        if (const CannedRecord* record = canned->find(id))
            insertResponse(id, *record);
    }
    for (size_t line = 0; line < m_lines.size(); ++line)
        m_lines[line].gapBefore = m_lines[line].isHeader && line > 0;
    m_seen = canned->changeCount();
    return true;
}

void CannedOutline::removeResponse(const QString& id)
{
    const auto found = std::find_if(m_lines.begin(), m_lines.end(),
                                    [&id](const Line& line) { return !line.isHeader && line.id == id; });
    if (found == m_lines.end())
        return;
    const auto at = static_cast<size_t>(found - m_lines.begin());
    m_lines.erase(found);
    // A header left without responses goes with its last one.
    if (at > 0 && m_lines[at - 1].isHeader && (at == m_lines.size() || m_lines[at].isHeader))
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at - 1));
}

void CannedOutline::insertResponse(const QString& id, const CannedRecord& record)
{
    Line added{false, false, cannedCategory(record).join(QLatin1Char(':')), id, record, cannedText(record).toLower()};
    size_t at = 0;
    if (!added.path.isEmpty()) {
        while (at < m_lines.size() && !(m_lines[at].isHeader && !(m_lines[at].path < added.path)))
            ++at;
        if (at == m_lines.size() || m_lines[at].path != added.path)
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), {true, false, added.path, {}, {}, {}});
        ++at;
    }
    const auto before = [&added](const Line& line) {
        return line.lower < added.lower || (line.lower == added.lower && line.id < added.id);
    };
    while (at < m_lines.size() && !m_lines[at].isHeader && before(m_lines[at]))
        ++at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
}

}  // namespace KvoTovani
