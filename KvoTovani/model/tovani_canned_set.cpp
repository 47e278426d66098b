#include "model/tovani_canned_set.h"

#include <QtCore/QSet>
#include <QtCore5Compat/QRegExp>

#include <algorithm>
#include <utility>

namespace KvoTovani {

namespace {

// The index's fields: everything a text term reads, and the keyword field
// alone for keyword terms.
constexpr int anyField = 0;
constexpr int keywordField = 1;

QSet<QString> wordSet(const QRegExp& nonWord, const QString& text)
{
    const QStringList pieces = nonWord.splitString(text, Qt::KeepEmptyParts);
    return QSet<QString>(pieces.begin(), pieces.end());
}

template <class Pieces>
std::vector<CannedSet::Lowered> loweredPieces(const Pieces& pieces)
{
    std::vector<CannedSet::Lowered> out;
    out.reserve(static_cast<size_t>(pieces.size()));
    for (const QString& piece : pieces)
        out.push_back({piece, piece.toLower()});
    return out;
}

CannedSet::Facts factsOf(const CannedRecord& record)
{
    const QRegExp nonWord(QStringLiteral("\\W+"));
    CannedSet::Facts facts;
    facts.text = cannedText(record);
    facts.lowerText = facts.text.toLower();
    facts.textWords = loweredPieces(wordSet(nonWord, facts.text));
    const QStringList category = cannedCategory(record);
    facts.category = loweredPieces(category);
    facts.categoryPath = category.join(QLatin1Char(':'));
    const QStringList keywords = cannedKeywords(record);
    facts.keywords = loweredPieces(keywords);
    QSet<QString> keywordWords;
    for (const QString& keyword : keywords)
        keywordWords.unite(wordSet(nonWord, keyword));
    facts.keywordWords = loweredPieces(keywordWords);
    return facts;
}

}  // namespace

CannedSet::CannedSet(const CannedRecords& records)
{
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        insert(it.key(), it.value());
}

const CannedRecord* CannedSet::find(const QString& id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.constEnd() ? nullptr : &found.value();
}

void CannedSet::insert(const QString& id, const CannedRecord& record)
{
    m_ranked = false;
    m_records.insert(id, record);
    const auto known = m_slotOfId.constFind(id);
    if (known != m_slotOfId.constEnd()) {
        const int slot = known.value();
        empty(slot);
        fill(slot, id, record);
        return;
    }
    int slot = slotCount();
    if (m_freeSlots.empty()) {
        m_entries.emplace_back();
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    m_slotOfId.insert(id, slot);
    fill(slot, id, record);
}

void CannedSet::remove(const QString& id)
{
    m_ranked = false;
    m_records.remove(id);
    const auto known = m_slotOfId.constFind(id);
    if (known == m_slotOfId.constEnd())
        return;
    const int slot = known.value();
    m_slotOfId.erase(known);
    empty(slot);
    m_freeSlots.push_back(slot);
}

void CannedSet::clear()
{
    m_ranked = false;
    m_records.clear();
    m_slotOfId.clear();
    m_entries.clear();
    m_freeSlots.clear();
    m_index.clear();
    m_slotsOfCategory.clear();
}

void CannedSet::fill(int slot, const QString& id, const CannedRecord& record)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    entry.used = true;
    entry.id = id;
    entry.record = record;
    entry.facts = factsOf(record);
    m_index.insert(slot,
                   {{anyField, entry.facts.text},
                    {anyField, record.value(QStringLiteral("keyword"))},
                    {anyField, record.value(QStringLiteral("category"))},
                    {keywordField, record.value(QStringLiteral("keyword"))}});
    QStringList path;
    for (const Lowered& part : entry.facts.category) {
        path << part.lower;
        const QString key = path.join(QLatin1Char(':'));
        entry.categoryKeys << key;
        m_slotsOfCategory[key].push_back(slot);
    }
}

void CannedSet::empty(int slot)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    m_index.remove(slot);
    for (const QString& key : std::as_const(entry.categoryKeys)) {
        const auto list = m_slotsOfCategory.find(key);
        std::vector<int>& owners = list.value();
        std::erase(owners, slot);
        if (owners.empty())
            m_slotsOfCategory.erase(list);
    }
    entry = Entry();
}

int CannedSet::textRank(int slot) const
{
    if (!m_ranked) {
        std::vector<int> order;
        order.reserve(m_entries.size());
        for (int each = 0; each < slotCount(); ++each) {
            if (isUsed(each))
                order.push_back(each);
        }
        std::sort(order.begin(), order.end(), [this](int a, int b) {
            const Entry& left = m_entries[static_cast<size_t>(a)];
            const Entry& right = m_entries[static_cast<size_t>(b)];
            if (left.facts.lowerText != right.facts.lowerText)
                return left.facts.lowerText < right.facts.lowerText;
            return left.id < right.id;
        });
        m_rankOfSlot.assign(m_entries.size(), 0);
        for (size_t place = 0; place < order.size(); ++place)
            m_rankOfSlot[static_cast<size_t>(order[place])] = static_cast<int>(place);
        m_ranked = true;
    }
    return m_rankOfSlot.at(static_cast<size_t>(slot));
}

const std::vector<int>* CannedSet::textCandidates(QStringView value) const
{
    return m_index.narrowest(anyField, value);
}

const std::vector<int>* CannedSet::keywordCandidates(QStringView value) const
{
    return m_index.narrowest(keywordField, value);
}

const std::vector<int>* CannedSet::categoryCandidates(const QStringList& lowerParts) const
{
    static const std::vector<int> none;
    const auto found = m_slotsOfCategory.constFind(lowerParts.join(QLatin1Char(':')));
    return found == m_slotsOfCategory.constEnd() ? &none : &found.value();
}

}  // namespace KvoTovani
