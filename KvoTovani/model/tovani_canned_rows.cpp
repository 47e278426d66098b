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

// The query's order: by score first when sorting by score, then by text
// (rank).
inline bool goesBefore(const CannedRows::Key& a, const CannedRows::Key& b, bool byScore)
{
    if (byScore && a.score != b.score)
        return a.score > b.score;
    return a.rank < b.rank;
}

}  // namespace

CannedRows::CannedRows(CannedSearch::Hits hits, CannedSearch::SortBy sortBy)
    : m_hits(std::move(hits)),
      m_byScore(sortBy == CannedSearch::SortBy::Score),
      m_size(m_hits.size())
{
    if (m_hits.head) {
        for (size_t row = 0; row < m_hits.slotNumbers.size(); ++row)
            m_listed.push_back({m_hits.scores[row], 0, m_hits.slotNumbers[row]});
        return;
    }
    // Only a walk over the unlisted responses reads the marks; they are by
    // rank, not sorted, as the listed ones may be thousands.
    if (!m_hits.allBut || m_size == m_hits.slotNumbers.size())
        return;
    const std::vector<int>& ranks = m_hits.ranking->ranks;
    m_skipped.assign(m_hits.ranking->byRank.size(), false);
    for (int slot : m_hits.slotNumbers)
        m_skipped[static_cast<size_t>(ranks[static_cast<size_t>(slot)])] = true;
    for (int slot : m_hits.excluded)
        m_skipped[static_cast<size_t>(ranks[static_cast<size_t>(slot)])] = true;
}

bool CannedRows::hasRow(size_t row) const
{
    return row < m_size && (!m_hits.head || row < m_listed.size() || m_full);
}

void CannedRows::complete(CannedSearch::Hits full)
{
    m_full = std::make_shared<CannedRows>(std::move(full), m_byScore ? CannedSearch::SortBy::Score
                                                                      : CannedSearch::SortBy::Text);
}

int CannedRows::slot(size_t row)
{
    return at(row).slot;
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
    return goesBefore(a, b, m_byScore);
}

inline CannedRows::Key CannedRows::listedKey(size_t index) const
{
    const int slot = m_hits.slotNumbers[index];
    return {(m_hits.allBut ? m_hits.base : 0) + m_hits.scores[index], m_hits.ranking->ranks[static_cast<size_t>(slot)],
            slot};
}

void CannedRows::sortListedTo(size_t index)
{
    if (index < m_sorted)
        return;
    const bool byScore = m_byScore;
    const auto before = [byScore](const Key& a, const Key& b) { return goesBefore(a, b, byScore); };
    const size_t count = m_hits.slotNumbers.size();
    const size_t end = std::min(count, std::max({index + 1, 2 * m_sorted, firstChunk}));
    if (!m_allKeyed && m_sorted == 0 && end * 8 < count) {
        // The first chunk of many: one pass keeps the best so far in a heap,
        // the worst of them on top, which most hits fail to beat.
        m_listed.reserve(end);
        for (size_t i = 0; i < end; ++i)
            m_listed.push_back(listedKey(i));
        std::make_heap(m_listed.begin(), m_listed.end(), before);
        const qint64 base = m_hits.allBut ? m_hits.base : 0;
        for (size_t i = end; i < count; ++i) {
            // A lower score loses without its rank.
            if (byScore && base + m_hits.scores[i] < m_listed.front().score)
                continue;
            const Key key = listedKey(i);
            if (before(key, m_listed.front())) {
                std::pop_heap(m_listed.begin(), m_listed.end(), before);
                m_listed.back() = key;
                std::push_heap(m_listed.begin(), m_listed.end(), before);
            }
        }
        std::sort_heap(m_listed.begin(), m_listed.end(), before);
        m_sorted = end;
        return;
    }
    if (!m_allKeyed) {
        // Ranks differ, so the hits not yet sorted are exactly those after
        // the last sorted one.
        const bool anySorted = m_sorted > 0;
        const Key lastSorted = anySorted ? m_listed.back() : Key();
        m_listed.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const Key key = listedKey(i);
            if (!anySorted || before(lastSorted, key))
                m_listed.push_back(key);
        }
        m_allKeyed = true;
    }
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
    if (m_rows.size() - m_listedTaken == m_size - m_hits.slotNumbers.size())
        return -1;
    const auto used = static_cast<int>(m_skipped.size());
    while (m_nextRank < used && m_skipped[static_cast<size_t>(m_nextRank)])
        ++m_nextRank;
    return m_nextRank < used ? m_nextRank : -1;
}

const CannedRows::Key& CannedRows::at(size_t row)
{
    if (m_hits.head)
        return row < m_listed.size() || !m_full ? m_listed.at(row) : m_full->at(row);
    if (!m_hits.allBut) {
        sortListedTo(row);
        return m_listed[row];
    }
    while (m_rows.size() <= row) {
        const bool listedLeft = m_listedTaken < m_hits.slotNumbers.size();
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
