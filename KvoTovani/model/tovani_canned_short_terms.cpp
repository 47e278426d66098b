/*
 * Numbers short terms and keeps under each number a count of holders and two bounded lists of best
 * rows, with and without the boost. add() offers a response's row to both lists; remove() drops it
 * from both and only then lowers the count. A list whose next best row is no longer known goes
 * stale: it answers with a null best and takes no offers until refill(). The terms are allocated
 * at the first add() that has scores, and m_rowHeap follows each change of a list's capacity.
 */
#include "model/tovani_canned_short_terms.h"

#include <QtCore/QChar>

#include <algorithm>
#include <utility>

namespace KvoTovani {

int CannedShortTerms::unitOf(char16_t folded)
{
    if (folded >= u'a' && folded <= u'z')
        return folded - u'a';
    if (folded >= u'0' && folded <= u'9')
        return 26 + (folded - u'0');
    if (folded == u'_')
        return 36;
    return -1;
}

// "ab" gives 37 + 0 * 37 + 1 = 38, and "__" gives 37 + 36 * 37 + 36 = 1405, the last number below
// termCount.
int CannedShortTerms::termOf(QStringView term)
{
    // Only ASCII units: their lower-cased and case-folded forms agree, so a
    // term's points depend on its number alone.
    const auto unit = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x80 ? unitOf(static_cast<char16_t>(QChar::toCaseFolded(static_cast<char32_t>(u)))) : -1;
    };
    if (term.size() == 1) {
        return unit(term.at(0));
    }
    if (term.size() == 2) {
        const int first = unit(term.at(0));
        const int second = unit(term.at(1));
        return first < 0 || second < 0 ? -1 : termOfUnits(first, second);
    }
    return -1;
}

std::size_t CannedShortTerms::rowHeap(size_t capacity)
{
    // Each block also costs the allocator's header, some 16 bytes.
    return capacity ? capacity * sizeof(Held) + 16 : 0;
}

void CannedShortTerms::offer(List& list, Held held, const TextOrder& before)
{
    // A row put into an emptied list would pass for the best one, though better holders may be
    // missing from it.
    if (list.stale)
        return;
    const auto goesFirst = [&](const Held& a, const Held& b) {
        return a.points != b.points ? a.points > b.points : before(a.slot, b.slot);
    };
    if (list.rows.size() == kept && !goesFirst(held, list.rows.back()))
        return;
    // The last row leaves before the new one enters, so the list does not grow for a 17th row.
    if (list.rows.size() == kept)
        list.rows.pop_back();
    auto place = list.rows.end();
    while (place != list.rows.begin() && goesFirst(held, *(place - 1)))
        --place;
    // A list grows with its holders up to `kept`: a small set's lists stay small.
    const size_t room = list.rows.capacity();
    list.rows.insert(place, held);
    if (list.rows.capacity() != room)
        m_rowHeap += rowHeap(list.rows.capacity()) - rowHeap(room);
}

// countBefore must still count the slot. With 16 rows, a count of 16 lets the row be erased; a
// count of 17 means that a holder not listed here has to move up, so the list goes stale.
void CannedShortTerms::drop(List& list, size_t countBefore, int slot)
{
    const auto found =
        std::find_if(list.rows.begin(), list.rows.end(), [slot](const Held& held) { return held.slot == slot; });
    if (found == list.rows.end())
        return;
    // A list that held every holder still does without this one; else the
    // next best is not known here.
    if (list.rows.size() == countBefore && !list.stale) {
        list.rows.erase(found);
        return;
    }
    m_rowHeap -= rowHeap(list.rows.capacity());
    list.rows = std::vector<Held>();
    list.stale = true;
}

void CannedShortTerms::add(int slot, std::span<const Score> scores, const TextOrder& before)
{
    if (scores.empty())
        return;
    if (m_terms.empty())
        m_terms.resize(termCount);
    for (const Score& score : scores) {
        Term& term = m_terms[static_cast<size_t>(score.term)];
        ++term.count;
        const auto held = [&](qint64 points) {
            return Held{static_cast<qint32>(std::min<qint64>(points, saturated)), slot};
        };
        offer(term.plain, held(score.points), before);
        // Points of 100 with begins set give 100 plain and 260 boosted. The sum is made in 64
        // bits, before the cap.
        offer(term.boosted, held(score.points + (score.begins ? boostPoints : 0)), before);
    }
}

void CannedShortTerms::remove(int slot, std::span<const Score> scores)
{
    if (m_terms.empty())
        return;
    for (const Score& score : scores) {
        Term& term = m_terms[static_cast<size_t>(score.term)];
        drop(term.plain, term.count, slot);
        drop(term.boosted, term.count, slot);
        --term.count;
    }
}

// The term must lie in 0 to termCount - 1, so a -1 from termOf() has to be turned away before the
// call. The rows pointed to hold only until the lists next change.
CannedShortTerms::Answer CannedShortTerms::answer(int term, bool boosted) const
{
    if (m_terms.empty())
        return {};
    const Term& known = m_terms[static_cast<size_t>(term)];
    const List& list = boosted ? known.boosted : known.plain;
    return {known.count, list.stale ? nullptr : &list.rows};
}

void CannedShortTerms::refill(int term, bool boosted, std::vector<Held> best)
{
    if (m_terms.empty())
        return;
    Term& known = m_terms[static_cast<size_t>(term)];
    List& list = boosted ? known.boosted : known.plain;
    best.resize(std::min(best.size(), kept));
    m_rowHeap -= rowHeap(list.rows.capacity());
    // Copied to the rows' own size, so that spare capacity in the caller's vector is neither kept
    // nor counted.
    list.rows = std::vector<Held>(best.begin(), best.end());
    m_rowHeap += rowHeap(list.rows.capacity());
    list.stale = false;
}

std::size_t CannedShortTerms::heapBytes() const
{
    if (m_terms.empty())
        return 0;
    return m_terms.capacity() * sizeof(Term) + 16 + m_rowHeap;
}

}  // namespace KvoTovani
