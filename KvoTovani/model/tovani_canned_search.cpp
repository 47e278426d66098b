// The canned search put together: the hits the counting gives, term after
// term, kept while every term scores; the results with their explanations,
// in the query's order; and the completer lists of a connection.
#include "model/tovani_canned_search.h"

#include "core/qtutils_model.h"
#include "model/tovani_canned_rows.h"
#include "model/tovani_canned_search_count.h"
#include "model/tovani_canned_search_rules.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

// The points the term just counted gave each response the hits still
// keep (all but the excluded), when it gave them all the same and more
// than none.
std::optional<qint64> givesAllAlike(const CannedSearch::Scratch& scratch, const CannedSearch::Hits& hits)
{
    const std::span<const int> touched = scratch.touched();
    if (touched.size() < hits.used - hits.excluded.size())
        return std::nullopt;
    size_t kept = 0;
    qint64 points = 0;
    for (int slot : touched) {
        if (scratch.isExcluded(slot))
            continue;
        const qint64 added = scratch.added(slot);
        if (kept++ == 0)
            points = added;
        else if (added != points)
            return std::nullopt;
    }
    if (kept == 0 || kept != hits.used - hits.excluded.size() || scratch.base + points <= 0)
        return std::nullopt;
    return scratch.base + points;
}

}  // namespace

size_t CannedSearch::Hits::size() const
{
    return head ? total : allBut ? used - excluded.size() : slotNumbers.size();
}

CannedSearch::Hits CannedSearch::hits(const CannedSet* canned) const
{
    Hits hits;
    if (!canned)
        return hits;
    hits.table = canned->table();
    hits.ranking = canned->ranking();
    hits.used = static_cast<size_t>(canned->size());
    if (m_match.isEmpty()) {
        // Every response, scoring 0: none listed.
        hits.allBut = hits.used > 0;
        return hits;
    }
    thread_local Scratch scratch;
    scratch.beginSearch(static_cast<size_t>(canned->slotCount()));
    // While every term so far gave points to all responses through its
    // base, the hits are all responses but the excluded ones, each with the
    // bases' sum plus its own total kept in the scratch; after that they are
    // listed with their totals.
    hits.allBut = true;
    std::vector<int> changed;
    // The responses kept out of the tables of words, read whole.
    std::vector<std::pair<int, CannedSet::Facts>> unlisted;
    for (int slot : canned->unlistedSlots())
        unlisted.emplace_back(slot, CannedSet::factsOf(canned->record(slot)));
    Lines lines;
    for (const Prepared& term : prepare(false)) {
        scratch.beginTerm();
        switch (term.term->first) {
        case Type::Text:
            countText(term, *canned, scratch);
            break;
        case Type::Keyword:
            countKeyword(term, *canned, scratch);
            break;
        case Type::Category:
            for (int slot : *canned->categoryCandidates(term.lowerParts))
                scratch.add(slot, 80);
            break;
        }
        // What the tables gave an unlisted response (the rules that read
        // no word) is made up to what its text scores.
        for (const auto& [slot, facts] : unlisted) {
            const qint64 points = scoreTerm(term, facts, lines, Known());
            const qint64 counted = scratch.base + scratch.added(slot);
            if (points != counted)
                scratch.add(slot, points - counted);
        }
        // Every term must score: the hits so far keep only what this one
        // gave points.
        const std::optional<qint64> alike = hits.allBut ? givesAllAlike(scratch, hits) : std::nullopt;
        if (alike) {
            // Every response kept so far got the same points: they add to
            // the base, and no response is listed for them.
            hits.base += *alike;
        } else if (hits.allBut && scratch.base > 0) {
            changed.reserve(changed.size() + scratch.touched().size());
            for (int slot : scratch.touched()) {
                if (scratch.isExcluded(slot))
                    continue;
                if (scratch.base + scratch.added(slot) <= 0) {
                    scratch.exclude(slot);
                    hits.excluded.push_back(slot);
                } else if (scratch.setTotal(slot, scratch.total(slot) + scratch.added(slot))) {
                    changed.push_back(slot);
                }
            }
            hits.base += scratch.base;
        } else if (hits.allBut) {
            const std::span<const int> touched = scratch.touched();
            hits.slotNumbers.resize(touched.size());
            hits.scores.resize(touched.size());
            size_t kept = 0;
            for (int slot : touched) {
                const qint64 points = scratch.added(slot);
                if (points > 0 && !scratch.isExcluded(slot)) {
                    hits.slotNumbers[kept] = slot;
                    hits.scores[kept] = hits.base + scratch.total(slot) + points;
                    ++kept;
                }
            }
            hits.slotNumbers.resize(kept);
            hits.scores.resize(kept);
            hits.allBut = false;
            hits.base = 0;
        } else {
            // Listed hits carry their totals beside them.
            size_t kept = 0;
            for (size_t i = 0; i < hits.slotNumbers.size(); ++i) {
                const int slot = hits.slotNumbers[i];
                const qint64 points = scratch.base + scratch.added(slot);
                if (points <= 0)
                    continue;
                hits.slotNumbers[kept] = slot;
                hits.scores[kept] = hits.scores[i] + points;
                ++kept;
            }
            hits.slotNumbers.resize(kept);
            hits.scores.resize(kept);
        }
        if (hits.size() == 0)
            break;
    }
    if (hits.allBut) {
        std::erase_if(changed, [&](int slot) { return scratch.isExcluded(slot); });
        hits.slotNumbers = std::move(changed);
        hits.scores.reserve(hits.slotNumbers.size());
        for (int slot : hits.slotNumbers)
            hits.scores.push_back(scratch.total(slot));
    }
    if (hits.size() == 0) {
        hits.allBut = false;
        hits.slotNumbers.clear();
        hits.scores.clear();
        hits.excluded.clear();
    }
    return hits;
}

namespace {

// The facts of listed responses, put together from the set's words; each
// word's text and lower-cased form read once per search.
class ListedFacts {
public:
    explicit ListedFacts(const CannedSet& canned)
        : m_canned(canned),
          m_pieces(static_cast<size_t>(canned.words().count()))
    {
    }

    const CannedSet::Facts& of(int slot)
    {
        using Role = CannedSet::Role;
        m_facts.text = m_canned.text(slot);
        m_facts.categoryPath = m_canned.categoryPath(slot);
        m_facts.textWords.clear();
        m_facts.category.clear();
        m_facts.keywords.clear();
        m_facts.keywordWords.clear();
        for (const quint32 word : m_canned.wordsOf(slot)) {
            const CannedSet::Lowered& piece = pieceOf(static_cast<int>(word >> 3));
            switch (static_cast<Role>(word & 7)) {
            case Role::TextWord:
                m_facts.textWords.push_back(piece);
                break;
            case Role::FirstWord:
                break;
            case Role::KeywordWord:
                m_facts.keywordWords.push_back(piece);
                break;
            case Role::CategoryPart:
                m_facts.category.push_back(piece);
                break;
            case Role::Keyword:
                m_facts.keywords.push_back(piece);
                break;
            }
        }
        return m_facts;
    }

private:
    const CannedSet::Lowered& pieceOf(int word)
    {
        CannedSet::Lowered& piece = m_pieces[static_cast<size_t>(word)];
        if (!m_read.empty() && m_read[static_cast<size_t>(word)])
            return piece;
        if (m_read.empty())
            m_read.assign(m_pieces.size(), false);
        piece.text = m_canned.words().text(word);
        piece.lower = piece.text.toLower();
        m_read[static_cast<size_t>(word)] = true;
        return piece;
    }

    const CannedSet& m_canned;
    std::vector<CannedSet::Lowered> m_pieces;
    std::vector<bool> m_read;
    CannedSet::Facts m_facts;
};

}  // namespace

void CannedSearch::search(QList<Result>& results, const CannedSet* canned) const
{
    results.clear();
    if (!canned)
        return;
    CannedRows rows(hits(canned), m_sortby);
    if (rows.size() == 0)
        return;
    const std::vector<Prepared> terms = prepare(true);
    Lines lines;
    std::vector<std::vector<quint8>> flags(terms.size(),
                                           std::vector<quint8>(static_cast<size_t>(canned->words().count())));
    ListedFacts listed(*canned);
    results.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t row = 0; row < rows.size(); ++row) {
        const int slot = rows.slot(row);
        QString explanation;
        if (canned->unlistedSlots().count(slot)) {
            explanation = explain(terms, CannedSet::factsOf(canned->record(slot)), lines, nullptr, nullptr);
        } else {
            const std::span<const quint32> numbers = canned->wordsOf(slot);
            explanation = explain(terms, listed.of(slot), lines, &numbers, &flags);
        }
        results.append({explanation, canned->id(slot), rows.score(row), canned->record(slot)});
    }
}

void CannedSearch::search(QList<Result>& results, int connectionId) const
{
    search(results, registryCanned(connectionId));
}

bool CannedSearch::sort(const Result& a, const Result& b) const
{
    if (m_sortby == SortBy::Score && a.score != b.score)
        return a.score > b.score;
    const QString aText = cannedText(a.record).toLower();
    const QString bText = cannedText(b.record).toLower();
    if (aText != bText)
        return aText < bText;
    return a.id < b.id;
}

void CannedSearch::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("m_match.size()"), static_cast<int>(m_match.size()));
    inspect->addMember(QStringLiteral("toString(false)"), toString(false));
    inspect->addMember(QStringLiteral("toString(true)"), toString(true));
}

const CannedSet* registryCanned(int connectionId)
{
    const ConnectionState* state = connections()->connection_state(connectionId);
    return state ? &state->canned : nullptr;
}

QStringList cannedKeywords(const CannedSet* canned)
{
    if (!canned)
        return {};
    QSet<QString> found;
    for (const CannedRecord& record : canned->records()) {
        const QStringList keywords = cannedKeywords(record);
        found.insert(keywords.join(QLatin1Char(';')));
        for (const QString& keyword : keywords)
            found.insert(keyword);
    }
    found.remove(QString());
    return QtUtils::sorted(found);
}

QStringList cannedKeywords(int connectionId)
{
    return cannedKeywords(registryCanned(connectionId));
}

QStringList cannedCategories(const CannedSet* canned)
{
    if (!canned)
        return {};
    QSet<QString> found;
    for (const CannedRecord& record : canned->records()) {
        const QStringList parts = cannedCategory(record);
        for (int count = 1; count <= parts.size(); ++count)
            found.insert(parts.mid(0, count).join(QLatin1Char(':')));
    }
    found.remove(QString());
    return QtUtils::sorted(found);
}

QStringList cannedCategories(int connectionId)
{
    return cannedCategories(registryCanned(connectionId));
}
}  // namespace KvoTovani
