// The first rows of a canned search of a short term: the best rows from the
// set's lists of short terms (CannedShortTerms) at the first keys, and all
// the hits later, over the responses as they were then.
#include "model/tovani_canned_search.h"

#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_search_rules.h"
#include "model/tovani_canned_short_terms.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace KvoTovani {

// Completes a result that firstHits() gave only in part. Rows are numbered by the slots of first's
// table, not by the set as it is now. With canned null, each ranked response is scored from its
// kept record.
CannedSearch::Hits CannedSearch::allHits(const CannedSet* canned, const Hits& first) const
{
    // An equal serial and change count mean the set is as it was, so an ordinary search covers the
    // same responses.
    if (canned && canned->serial() == first.serial && canned->changeCount() == first.changes)
        return hits(canned);
    // The set changed since: the hits of the responses it still holds as
    // they were, and the others scored from the records kept then.
    std::vector<qint64> now;
    const Hits current = canned ? hits(canned) : Hits();
    if (canned) {
        // Spreads the hits into one value per slot. With allBut, scores are differences from base:
        // base 10 and a score of 40 make 50, a used slot not listed keeps 10, and unused or
        // excluded slots get 0.
        now.assign(static_cast<size_t>(canned->slotCount()), current.allBut ? current.base : 0);
        if (current.allBut) {
            for (int slot = 0; slot < canned->slotCount(); ++slot) {
                if (!canned->isUsed(slot))
                    now[static_cast<size_t>(slot)] = 0;
            }
            for (int slot : current.excluded)
                now[static_cast<size_t>(slot)] = 0;
        }
        for (size_t i = 0; i < current.slotNumbers.size(); ++i)
            now[static_cast<size_t>(current.slotNumbers[i])] = (current.allBut ? current.base : 0) + current.scores[i];
    }
    Hits out;
    out.table = first.table;
    out.ranking = first.ranking;
    out.used = first.used;
    const std::vector<Prepared> terms = prepare(false);
    Lines lines;
    const CannedSet::Table& was = *first.table;
    for (size_t slot = 0; slot < was.size(); ++slot) {
        if (first.ranking->ranks[slot] < 0)
            continue;
        // The slot number alone does not prove it is the same response: id and record must match
        // too, or the points found now would go to another text.
        const bool same = slot < now.size() && canned->isUsed(static_cast<int>(slot)) &&
            canned->id(static_cast<int>(slot)) == was[slot].id &&
            canned->record(static_cast<int>(slot)) == was[slot].record;
        const qint64 points =
            same ? now[slot] : score(terms, CannedSet::factsOf(was[slot].record), lines, nullptr, nullptr);
        if (points > 0) {
            out.slotNumbers.push_back(static_cast<int>(slot));
            out.scores.push_back(points);
        }
    }
    return out;
}

CannedSearch::Hits CannedSearch::firstHits(const CannedSet* canned) const
{
    // The lists answer only a single text term sorted by score, over a set without unlisted slots.
    // Anything else becomes -1 and takes the full search.
    const int term = canned && m_match.size() == 1 && m_match.front().first == Type::Text &&
            m_sortby == SortBy::Score && canned->unlistedSlots().empty()
        ? CannedShortTerms::termOf(m_match.front().second)
        : -1;
    if (term < 0)
        return hits(canned);
    const bool boosted = m_boost.contains(Boost::Beginning);
    const CannedShortTerms::Answer answer = canned->shortTerms().answer(term, boosted);
    // Points are stored capped at saturated, so a best row at the cap may really have more. Only
    // the full search can then tell the scores apart.
    if (answer.best && !answer.best->empty() && answer.best->front().points == CannedShortTerms::saturated)
        return hits(canned);
    // No list is ready: the full search answers this time, and its best rows, at most kept of
    // them, refill the list for the next call.
    if (!answer.best) {
        Hits all = hits(canned);
        CannedRows rows(all, m_sortby);
        std::vector<CannedShortTerms::Held> best;
        for (size_t row = 0; row < std::min(rows.size(), CannedShortTerms::kept); ++row)
            best.push_back(
                {static_cast<qint32>(std::min<qint64>(rows.score(row), CannedShortTerms::saturated)), rows.slot(row)});
        canned->refillShortTerm(term, boosted, std::move(best));
        return all;
    }
    // This local hides the member function hits() from here on, so the full searches stand above
    // it.
    Hits hits;
    hits.table = canned->table();
    hits.ranking = canned->ranking();
    hits.used = static_cast<size_t>(canned->size());
    hits.head = true;
    // The total counts every hit though only the best are listed; serial and changes let allHits()
    // see whether the set changed since.
    hits.total = answer.count;
    hits.serial = canned->serial();
    hits.changes = canned->changeCount();
    for (const CannedShortTerms::Held& held : *answer.best) {
        hits.slotNumbers.push_back(held.slot);
        hits.scores.push_back(held.points);
    }
    return hits;
}

}  // namespace KvoTovani
