#include "model/tovani_canned_set.h"

#include "model/tovani_limits.h"

#include <QtCore/QChar>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

namespace KvoTovani {

namespace {

// The index's fields: everything a text term reads, and the keyword field
// alone for keyword terms.
constexpr int anyField = 0;

// A word unit as the search's regular expressions read \w: a letter, a
// digit, a mark or "_", one UTF-16 unit at a time.
bool isCannedWordUnit(QChar unit)
{
    return unit.isLetterOrNumber() || unit.isMark() || unit == u'_';
}

// The text split at each run of other units, empty pieces kept (as
// QRegExp("\\W+").splitString with Qt::KeepEmptyParts splits it, without
// running a regular expression per response).
QSet<QString> wordSet(const QString& text)
{
    QStringList pieces;
    qsizetype start = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        if (isCannedWordUnit(text.at(at))) {
            ++at;
            continue;
        }
        pieces << text.mid(start, at - start);
        while (at < text.size() && !isCannedWordUnit(text.at(at)))
            ++at;
        start = at;
    }
    pieces << text.mid(start);
    return QSet<QString>(pieces.cbegin(), pieces.cend());
}

// What the tables of words cost, as their bound counts it (measured: a
// distinct word of 8 letters held by one response took about 1.15 KB): a
// distinct word with its lists, folded runs and lookup entry, and one place
// of a response in a word's list with the facts' copy of the word.
std::size_t distinctWordBytes(const QString& word)
{
    return 512 + 64 * static_cast<std::size_t>(word.size());
}

std::size_t placeBytes(const QString& word)
{
    return 96 + 4 * static_cast<std::size_t>(word.size());
}

// The first piece wordSet() splits the text into.
QString firstWord(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && isCannedWordUnit(text.at(end)))
        ++end;
    return text.mid(0, end);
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

}  // namespace

CannedSet::Facts CannedSet::factsOf(const CannedRecord& record)
{
    CannedSet::Facts facts;
    facts.text = cannedText(record);
    facts.lowerText = facts.text.toLower();
    facts.textWords = loweredPieces(wordSet(facts.text));
    const QStringList category = cannedCategory(record);
    facts.category = loweredPieces(category);
    facts.categoryPath = category.join(QLatin1Char(':'));
    const QStringList keywords = cannedKeywords(record);
    facts.keywords = loweredPieces(keywords);
    QSet<QString> keywordWords;
    for (const QString& keyword : keywords)
        keywordWords.unite(wordSet(keyword));
    facts.keywordWords = loweredPieces(keywordWords);
    return facts;
}

CannedSet::CannedSet(const CannedRecords& records) : m_table(std::make_shared<Table>()), m_serial(nextSerial())
{
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        insert(it.key(), it.value());
}

bool CannedSet::isListed(const QString& id) const
{
    const auto known = m_slotOfId.constFind(id);
    return known == m_slotOfId.constEnd() || !m_unlisted.count(known.value());
}

const CannedRecord* CannedSet::find(const QString& id) const
{
    const auto found = m_records.constFind(id);
    return found == m_records.constEnd() ? nullptr : &found.value();
}

void CannedSet::insert(const QString& id, const CannedRecord& record)
{
    m_ranked = false;
    ++m_changes;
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
        ownTable().emplace_back();
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    m_slotOfId.insert(id, slot);
    fill(slot, id, record);
}

void CannedSet::remove(const QString& given)
{
    // A copy: the caller's id may be a key of the records, freed below.
    const QString id = given;
    m_ranked = false;
    ++m_changes;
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
    ++m_changes;
    m_records.clear();
    m_slotOfId.clear();
    m_entries.clear();
    m_freeSlots.clear();
    m_index.clear();
    m_slotsOfCategory.clear();
    m_table = std::make_shared<Table>();
    m_ranking.reset();
    m_wordOfText.clear();
    m_words.clear();
    m_freeWords.clear();
    m_wordIndex.clear();
    m_order.clear();
    m_responsesOfPath.clear();
    m_unlisted.clear();
    m_wordBytes = 0;
}

quint64 CannedSet::nextSerial()
{
    static std::atomic<quint64> serials{0};
    return ++serials;
}

CannedSet::Table& CannedSet::ownTable()
{
    if (m_table.use_count() > 1)
        m_table = std::make_shared<Table>(*m_table);
    return *m_table;
}

std::shared_ptr<const CannedSet::Table> CannedSet::table() const
{
    rank();
    return m_table;
}

void CannedSet::addWord(int slot, const QString& text, Role role)
{
    int number = m_wordOfText.value(text, -1);
    if (number < 0) {
        if (m_freeWords.empty()) {
            number = wordCount();
            m_words.emplace_back();
        } else {
            number = m_freeWords.back();
            m_freeWords.pop_back();
        }
        Word& fresh = m_words[static_cast<size_t>(number)];
        fresh.text = text;
        fresh.lower = text.toLower();
        m_wordOfText.insert(text, number);
        m_wordIndex.insert(number, {{anyField, text}});
        m_wordBytes += distinctWordBytes(text);
    }
    Word& word = m_words[static_cast<size_t>(number)];
    ++word.uses;
    Entry& entry = m_entries[static_cast<size_t>(slot)];
    entry.wordPlaces.push_back(word.holders[static_cast<size_t>(role)].add(slot, entry.words.size()));
    entry.words.emplace_back(number, role);
}

void CannedSet::fill(int slot, const QString& id, const CannedRecord& record)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    entry.used = true;
    Stored& stored = ownTable().at(static_cast<size_t>(slot));
    stored.id = id;
    stored.record = record;
    entry.facts = factsOf(record);
    m_index.insert(slot, {{anyField, entry.facts.text}});
    const QString first = firstWord(entry.facts.text);
    // What listing it would add, a word new to the set counted once per
    // place: the bound is on the order of the cost, not on its last byte.
    std::size_t places = 0;
    std::size_t fresh = 0;
    const auto weigh = [&](const QString& word) {
        places += placeBytes(word);
        if (!m_wordOfText.contains(word))
            fresh += distinctWordBytes(word);
    };
    for (const Lowered& word : entry.facts.textWords)
        weigh(word.text);
    weigh(first);
    for (const Lowered& word : entry.facts.keywordWords)
        weigh(word.text);
    for (const Lowered& part : entry.facts.category)
        weigh(part.text);
    for (const Lowered& keyword : entry.facts.keywords)
        weigh(keyword.text);
    const bool listed = m_wordBytes + places + fresh <= protocolLimits().cannedWordBytes;
    QStringList path;
    for (const Lowered& part : entry.facts.category) {
        path << part.lower;
        const QString key = path.join(QLatin1Char(':'));
        entry.categoryPlaces.push_back(
            m_slotsOfCategory[key].add(slot, static_cast<size_t>(entry.categoryKeys.size())));
        entry.categoryKeys << key;
    }
    ++m_responsesOfPath[entry.facts.categoryPath];
    m_order.insert(slot, [this](int a, int b) { return goesBefore(a, b); });
    if (!listed) {
        // Read from its text by a search; the category stays, for the
        // order and the category terms.
        // Given back, not only emptied: a cleared vector keeps its room,
        // some 48 bytes for each of the words it held.
        m_unlisted.insert(slot);
        entry.facts.textWords = std::vector<Lowered>();
        entry.facts.keywordWords = std::vector<Lowered>();
        entry.facts.keywords = std::vector<Lowered>();
        return;
    }
    m_wordBytes += places;
    // The facts hold sets; a word is listed once per place, as the rules
    // read it.
    for (const Lowered& word : entry.facts.textWords)
        addWord(slot, word.text, Role::TextWord);
    addWord(slot, first, Role::FirstWord);
    for (const Lowered& word : entry.facts.keywordWords)
        addWord(slot, word.text, Role::KeywordWord);
    for (const Lowered& part : entry.facts.category)
        addWord(slot, part.text, Role::CategoryPart);
    for (const Lowered& keyword : entry.facts.keywords)
        addWord(slot, keyword.text, Role::Keyword);
}

void CannedSet::empty(int slot)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    m_order.remove(slot, [this](int a, int b) { return goesBefore(a, b); });
    const auto path = m_responsesOfPath.find(entry.facts.categoryPath);
    if (--path.value() == 0)
        m_responsesOfPath.erase(path);
    m_index.remove(slot);
    for (qsizetype key = 0; key < entry.categoryKeys.size(); ++key) {
        const auto list = m_slotsOfCategory.find(entry.categoryKeys.at(key));
        const HolderList::Moved moved = list.value().removeAt(entry.categoryPlaces[static_cast<size_t>(key)]);
        if (moved.holder >= 0)
            m_entries[static_cast<size_t>(moved.holder)].categoryPlaces[moved.record] = moved.place;
        if (list.value().empty())
            m_slotsOfCategory.erase(list);
    }
    // A response may stand twice in one list (a path like "a:a"): the moved
    // one may be this response, whose later places are read after the move.
    for (size_t held = 0; held < entry.words.size(); ++held) {
        const auto [number, role] = entry.words[held];
        Word& word = m_words[static_cast<size_t>(number)];
        m_wordBytes -= placeBytes(word.text);
        const HolderList::Moved moved = word.holders[static_cast<size_t>(role)].removeAt(entry.wordPlaces[held]);
        if (moved.holder >= 0)
            m_entries[static_cast<size_t>(moved.holder)].wordPlaces[moved.record] = moved.place;
        if (--word.uses == 0) {
            m_wordBytes -= distinctWordBytes(word.text);
            m_wordOfText.remove(word.text);
            m_wordIndex.remove(number);
            word = Word();
            m_freeWords.push_back(number);
        }
    }
    m_unlisted.erase(slot);
    entry = Entry();
    ownTable().at(static_cast<size_t>(slot)) = Stored();
}

void CannedSet::rank() const
{
    if (m_ranked)
        return;
    auto ranking = std::make_shared<Ranking>();
    std::vector<int>& byRank = ranking->byRank;
    for (int each = 0; each < slotCount(); ++each) {
        if (isUsed(each))
            byRank.push_back(each);
    }
    std::sort(byRank.begin(), byRank.end(), [this](int a, int b) {
        const QString& left = m_entries[static_cast<size_t>(a)].facts.lowerText;
        const QString& right = m_entries[static_cast<size_t>(b)].facts.lowerText;
        if (left != right)
            return left < right;
        return id(a) < id(b);
    });
    ranking->ranks.assign(m_table->size(), -1);
    for (size_t place = 0; place < byRank.size(); ++place)
        ranking->ranks[static_cast<size_t>(byRank[place])] = static_cast<int>(place);
    m_ranking = std::move(ranking);
    m_ranked = true;
}

bool CannedSet::goesBefore(int a, int b) const
{
    const Facts& left = m_entries[static_cast<size_t>(a)].facts;
    const Facts& right = m_entries[static_cast<size_t>(b)].facts;
    if (const int paths = QString::compare(left.categoryPath, right.categoryPath))
        return paths < 0;
    if (const int texts = QString::compare(left.lowerText, right.lowerText))
        return texts < 0;
    return id(a) < id(b);
}

std::shared_ptr<const CannedSet::Ranking> CannedSet::ranking() const
{
    rank();
    return m_ranking;
}

const std::vector<int>* CannedSet::wordCandidates(QStringView needle) const
{
    return m_wordIndex.narrowest(anyField, needle);
}

const std::vector<int>& CannedSet::missing(int word, Role role) const
{
    const Word& w = m_words.at(static_cast<size_t>(word));
    const auto at = static_cast<size_t>(role);
    if (w.missingAt[at] != m_changes + 1) {
        std::vector<bool> holds(m_entries.size(), false);
        for (int slot : w.holders[at])
            holds[static_cast<size_t>(slot)] = true;
        std::vector<int>& out = w.missing[at];
        out.clear();
        for (int slot = 0; slot < slotCount(); ++slot) {
            if (isUsed(slot) && !holds[static_cast<size_t>(slot)])
                out.push_back(slot);
        }
        w.missingAt[at] = m_changes + 1;
    }
    return w.missing[at];
}

const std::vector<int>* CannedSet::textCandidates(QStringView value) const
{
    return m_index.narrowest(anyField, value);
}

const std::vector<int>* CannedSet::categoryCandidates(const QStringList& lowerParts) const
{
    static const std::vector<int> none;
    const auto found = m_slotsOfCategory.constFind(lowerParts.join(QLatin1Char(':')));
    return found == m_slotsOfCategory.constEnd() ? &none : &found.value().holders();
}

}  // namespace KvoTovani
