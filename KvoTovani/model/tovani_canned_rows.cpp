#include "model/tovani_canned_rows.h"

#include "model/tovani_canned_set.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace KvoTovani {

namespace {

// Rows sorted by the first read: a shown list reads about ten. Each later
// chunk is as long as all before it, so reading every row sorts each hit
// about once.
constexpr size_t firstChunk = 32;

}  // namespace

CannedRows::CannedRows(CannedSearch::Hits hits, CannedSearch::SortBy sortBy)
    : m_hits(std::move(hits)),
      m_byScore(sortBy == CannedSearch::SortBy::Score),
      m_size(m_hits.size())
{
    if (m_size == 0)
        return;
    const std::vector<int>& ranks = m_hits.ranking->ranks;
    const qint64 base = m_hits.allBut ? m_hits.base : 0;
    m_listed.reserve(m_hits.slotNumbers.size());
    for (size_t i = 0; i < m_hits.slotNumbers.size(); ++i) {
        const int slot = m_hits.slotNumbers[i];
        m_listed.push_back({base + m_hits.scores[i], ranks[static_cast<size_t>(slot)], slot});
    }
    if (m_hits.allBut) {
        // Marked by rank, not sorted: the listed ones may be thousands.
        m_skipped.assign(m_hits.ranking->byRank.size(), false);
        for (const Key& key : m_listed)
            m_skipped[static_cast<size_t>(key.rank)] = true;
        for (int slot : m_hits.excluded)
            m_skipped[static_cast<size_t>(ranks[static_cast<size_t>(slot)])] = true;
    }
}

const QString& CannedRows::id(size_t row)
{
    return (*m_hits.table)[static_cast<size_t>(at(row).slot)].id;
}

const CannedRecord& CannedRows::record(size_t row)
{
    return (*m_hits.table)[static_cast<size_t>(at(row).slot)].record;
}

qint64 CannedRows::score(size_t row)
{
    return at(row).score;
}

bool CannedRows::isBefore(const Key& a, const Key& b) const
{
    if (m_byScore && a.score != b.score)
        return a.score > b.score;
    return a.rank < b.rank;
}

void CannedRows::sortListedTo(size_t index)
{
    if (index < m_sorted)
        return;
    const auto before = [this](const Key& a, const Key& b) { return isBefore(a, b); };
    const size_t end = std::min(m_listed.size(), std::max({index + 1, 2 * m_sorted, firstChunk}));
    const auto first = m_listed.begin() + static_cast<std::ptrdiff_t>(m_sorted);
    const auto last = m_listed.begin() + static_cast<std::ptrdiff_t>(end);
    // The chunk's hits are the ones that go first of those left.
    if (last != m_listed.end())
        std::nth_element(first, last, m_listed.end(), before);
    std::sort(first, last, before);
    m_sorted = end;
}

int CannedRows::nextUnlistedRank()
{
    const auto used = static_cast<int>(m_skipped.size());
    while (m_nextRank < used && m_skipped[static_cast<size_t>(m_nextRank)])
        ++m_nextRank;
    return m_nextRank < used ? m_nextRank : -1;
}

const CannedRows::Key& CannedRows::at(size_t row)
{
    if (!m_hits.allBut) {
        sortListedTo(row);
        return m_listed[row];
    }
    while (m_rows.size() <= row) {
        const bool listedLeft = m_listedTaken < m_listed.size();
        if (listedLeft)
            sortListedTo(m_listedTaken);
        const int rank = nextUnlistedRank();
        if (rank >= 0) {
            const Key unlisted{m_hits.base, rank, m_hits.ranking->byRank[static_cast<size_t>(rank)]};
            if (!listedLeft || isBefore(unlisted, m_listed[m_listedTaken])) {
                m_rows.push_back(unlisted);
                ++m_nextRank;
                continue;
            }
        }
        m_rows.push_back(m_listed[m_listedTaken++]);
    }
    return m_rows[row];
}

}  // namespace KvoTovani
