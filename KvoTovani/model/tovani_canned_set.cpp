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

// What a string's characters take on the heap: its header and units, as
// the allocator rounds them.
std::size_t heapOf(const QString& text)
{
    if (text.isEmpty())
        return 0;
    return (16 + 2 * (static_cast<std::size_t>(text.capacity()) + 1) + 8 + 15) / 16 * 16;
}

// The texts the index reads of a record.
std::size_t textHeapOf(const CannedRecord& record)
{
    return heapOf(record.value(QStringLiteral("text"))) + heapOf(record.value(QStringLiteral("category"))) +
        heapOf(record.value(QStringLiteral("keyword")));
}

std::size_t wordListHeap(const std::vector<quint32>& words)
{
    return words.capacity() ? words.capacity() * sizeof(quint32) + 16 : 0;
}

// A slot in a category's list.
constexpr std::size_t categoryPlaceBytes = sizeof(int);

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

// What a response scores for each short term a keystroke may search (see
// CannedShortTerms), by the rules of a single text term: per distinct text
// word 80 when it equals the term, 40 when it begins with it, 20 when it
// holds it, and 10 once when any does; per keyword word 160 or 80, per
// category part 40 or 20, when it equals or begins with the term. Equality
// is read on the lower-cased piece and the rest on its case-folded units,
// as QString's comparisons read them.
class ShortTermScores {
public:
    void of(const CannedSet::Facts& facts, std::vector<CannedShortTerms::Score>& out)
    {
        out.clear();
        for (const CannedSet::Lowered& word : facts.textWords)
            piece(word, true, 80, 40, 20);
        for (const CannedSet::Lowered& word : facts.keywordWords)
            piece(word, false, 160, 80, 0);
        for (const CannedSet::Lowered& part : facts.category)
            piece(part, false, 40, 20, 0);
        const QString first = firstWord(facts.text);
        const int firstUnit = first.isEmpty() ? -1 : unitOf(first.at(0));
        if (firstUnit >= 0) {
            m_term[static_cast<size_t>(CannedShortTerms::termOfUnits(firstUnit))].begins = true;
            const int second = first.size() > 1 ? unitOf(first.at(1)) : -1;
            if (second >= 0)
                m_term[static_cast<size_t>(CannedShortTerms::termOfUnits(firstUnit, second))].begins = true;
        }
        for (const int term : m_touched) {
            Term& known = m_term[static_cast<size_t>(term)];
            out.push_back({term, known.points + (known.inWord ? 10 : 0), known.begins});
            known = Term();
        }
        m_touched.clear();
    }

private:
    struct Term {
        qint64 points = 0;
        quint32 piece = 0;
        quint8 flags = 0;
        bool inWord = false;
        bool begins = false;
        bool touched = false;
    };
    enum : quint8 { Equal = 1, Begins = 2, Contains = 4 };

    static int unitOf(QChar unit)
    {
        if (unit.isSurrogate())
            return -1;
        const char32_t folded = QChar::toCaseFolded(static_cast<char32_t>(unit.unicode()));
        return folded < 0x80 ? CannedShortTerms::unitOf(static_cast<char16_t>(folded)) : -1;
    }

    void mark(int term, quint8 flag)
    {
        Term& known = m_term[static_cast<size_t>(term)];
        if (!known.touched) {
            known.touched = true;
            m_touched.push_back(term);
        }
        if (known.piece != m_piece) {
            known.piece = m_piece;
            known.flags = 0;
            m_inPiece.push_back(term);
        }
        known.flags |= flag;
    }

    // One piece's points for each short term it equals, begins with or
    // (a text word) holds.
    void piece(const CannedSet::Lowered& piece, bool anywhere, qint32 equal, qint32 begins, qint32 contains)
    {
        if (++m_piece == 0) {
            for (Term& term : m_term)
                term.piece = 0;
            m_piece = 1;
        }
        m_inPiece.clear();
        const QString& text = piece.text;
        const qsizetype end = anywhere ? text.size() : std::min<qsizetype>(text.size(), 1);
        for (qsizetype at = 0; at < end; ++at) {
            const int unit = unitOf(text.at(at));
            if (unit < 0)
                continue;
            const quint8 flag = at == 0 ? Begins | Contains : Contains;
            mark(CannedShortTerms::termOfUnits(unit), flag);
            const int next = at + 1 < text.size() ? unitOf(text.at(at + 1)) : -1;
            if (next >= 0)
                mark(CannedShortTerms::termOfUnits(unit, next), flag);
        }
        // A lower-cased piece holds no capital, so a term it equals is its
        // own number.
        const int same = CannedShortTerms::termOf(piece.lower);
        if (same >= 0)
            mark(same, Equal);
        for (const int term : m_inPiece) {
            Term& known = m_term[static_cast<size_t>(term)];
            known.points += (known.flags & Equal) ? equal : (known.flags & Begins) ? begins : (known.flags & Contains) ? contains : 0;
            known.inWord = known.inWord || (anywhere && (known.flags & Contains));
        }
    }

    std::vector<Term> m_term = std::vector<Term>(CannedShortTerms::termCount);
    std::vector<int> m_touched;
    std::vector<int> m_inPiece;
    quint32 m_piece = 0;
};

void shortTermScores(const CannedSet::Facts& facts, std::vector<CannedShortTerms::Score>& out)
{
    thread_local ShortTermScores scores;
    scores.of(facts, out);
}

}  // namespace

CannedSet::Facts CannedSet::factsOf(const CannedRecord& record)
{
    CannedSet::Facts facts;
    facts.text = cannedText(record);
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
    // The last response gone: the tables give back all their room.
    if (m_slotOfId.isEmpty()) {
        clear();
        return;
    }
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
    m_slotsOfCategory.clear();
    m_table = std::make_shared<Table>();
    m_ranking.reset();
    m_words.clear();
    m_missing.clear();
    m_holdersIn.clear();
    m_order.clear();
    m_responsesOfPath.clear();
    m_unlisted.clear();
    m_shortTerms.clear();
    m_listBytes = 0;
    m_textBytes = 0;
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

void CannedSet::fill(int slot, const QString& id, const CannedRecord& record)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    entry.used = true;
    Stored& stored = ownTable().at(static_cast<size_t>(slot));
    stored.id = id;
    stored.record = record;
    const Facts facts = factsOf(record);
    entry.text = facts.text;
    // Shared with the record when the path had no empty part.
    const QString field = record.value(QStringLiteral("category"));
    entry.categoryPath = facts.categoryPath == field ? field : facts.categoryPath;
    const std::size_t textBytes = textHeapOf(record);
    m_textBytes += textBytes;
    const QString first = firstWord(facts.text);
    QString key;
    for (size_t part = 0; part < facts.category.size(); ++part) {
        if (part > 0)
            key += QLatin1Char(':');
        key += facts.category[part].lower;
        m_slotsOfCategory[key].push_back(slot);
        m_listBytes += categoryPlaceBytes;
    }
    ++m_responsesOfPath[entry.categoryPath];
    m_order.insert(slot, [this](int a, int b) { return goesBefore(a, b); });
    // The facts hold sets; a word is listed once per place, as the rules
    // read it.
    const auto add = [&](const QString& word, Role role) {
        const int number = m_words.add(word, placeOf(slot, role));
        entry.words.push_back((static_cast<quint32>(number) << 3) | static_cast<quint32>(role));
    };
    entry.words.reserve(facts.textWords.size() + 1 + facts.keywordWords.size() + facts.category.size() +
                        facts.keywords.size());
    for (const Lowered& word : facts.textWords)
        add(word.text, Role::TextWord);
    add(first, Role::FirstWord);
    for (const Lowered& word : facts.keywordWords)
        add(word.text, Role::KeywordWord);
    for (const Lowered& part : facts.category)
        add(part.text, Role::CategoryPart);
    for (const Lowered& keyword : facts.keywords)
        add(keyword.text, Role::Keyword);
    m_listBytes += wordListHeap(entry.words);
    // Counted on the heap it takes once listed, without the room the
    // buffers keep to grow (an eighth of one at most, which would refuse a
    // response for a moment's growth): past the bound, its words leave again
    // and it is read from its text by a search (its category stays, for the
    // order and the category terms).
    // The words' lists by runs of three bytes go first: without them a
    // search reads more of the words, but every response stays listed.
    if (isPastBound() && m_words.hasRuns())
        m_words.dropRuns();
    if (isPastBound()) {
        for (const quint32 word : entry.words)
            m_words.drop(static_cast<int>(word >> 3), placeOf(slot, static_cast<Role>(word & 7)));
        m_listBytes -= wordListHeap(entry.words);
        entry.words = std::vector<quint32>();
        m_unlisted.insert(slot);
        if (m_words.wantsCompaction())
            renumberWords();
        return;
    }
    thread_local std::vector<CannedShortTerms::Score> scores;
    shortTermScores(facts, scores);
    m_shortTerms.add(slot, scores, [this](int a, int b) { return textBefore(a, b); });
}

void CannedSet::empty(int slot)
{
    Entry& entry = m_entries.at(static_cast<size_t>(slot));
    if (!m_unlisted.count(slot)) {
        thread_local std::vector<CannedShortTerms::Score> scores;
        shortTermScores(factsOf(record(slot)), scores);
        m_shortTerms.remove(slot, scores);
    }
    m_order.remove(slot, [this](int a, int b) { return goesBefore(a, b); });
    const auto path = m_responsesOfPath.find(entry.categoryPath);
    if (--path.value() == 0)
        m_responsesOfPath.erase(path);
    m_textBytes -= textHeapOf(record(slot));
    const QStringList parts = cannedCategory(entry.categoryPath);
    QString key;
    for (qsizetype part = 0; part < parts.size(); ++part) {
        if (part > 0)
            key += QLatin1Char(':');
        key += parts.at(part).toLower();
        const auto list = m_slotsOfCategory.find(key);
        if (list == m_slotsOfCategory.end())
            continue;
        const auto found = std::find(list.value().begin(), list.value().end(), slot);
        if (found != list.value().end()) {
            *found = list.value().back();
            list.value().pop_back();
            m_listBytes -= categoryPlaceBytes;
        }
        if (list.value().empty())
            m_slotsOfCategory.erase(list);
    }
    for (const quint32 word : entry.words)
        m_words.drop(static_cast<int>(word >> 3), placeOf(slot, static_cast<Role>(word & 7)));
    m_listBytes -= wordListHeap(entry.words);
    m_unlisted.erase(slot);
    entry = Entry();
    ownTable().at(static_cast<size_t>(slot)) = Stored();
    if (m_words.wantsCompaction())
        renumberWords();
}

bool CannedSet::isPastBound() const
{
    const ProtocolLimits& limits = protocolLimits();
    return m_words.usedBytes() + m_listBytes + m_shortTerms.heapBytes() >
        limits.cannedIndexShare * m_textBytes + limits.cannedIndexFloorBytes;
}

void CannedSet::renumberWords()
{
    const std::vector<quint32> renumbered = m_words.compact();
    // Lists by runs dropped for room come back when there is room again.
    if (!m_words.hasRuns()) {
        m_words.keepRuns();
        if (isPastBound())
            m_words.dropRuns();
    }
    for (Entry& entry : m_entries) {
        for (quint32& word : entry.words)
            word = (renumbered[word >> 3] << 3) | (word & 7);
    }
    m_missing.clear();
    m_holdersIn.clear();
}

namespace {

// A unit that QString::toLower() does not lower-case on its own: half of a
// surrogate pair, or U+0130, which lower-cases to two units.
bool lowersApart(char16_t unit)
{
    return QChar::isSurrogate(unit) || unit == 0x0130;
}

// The order of a.toLower() and b.toLower(), without making them: unit by
// unit up to the first that differs, unless such a unit comes first.
int compareLowered(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const auto* left = reinterpret_cast<const char16_t*>(a.utf16());
    const auto* right = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype at = 0; at < common; ++at) {
        char16_t l = left[at];
        char16_t r = right[at];
        if (l == r && !lowersApart(l))
            continue;
        // Texts share long beginnings: the same unit, or ASCII, is told
        // apart without a call.
        if (l < 0x80 && r < 0x80) {
            l = (l >= u'A' && l <= u'Z') ? static_cast<char16_t>(l + 32) : l;
            r = (r >= u'A' && r <= u'Z') ? static_cast<char16_t>(r + 32) : r;
        } else if (lowersApart(l) || lowersApart(r)) {
            return QString::compare(a.toLower(), b.toLower());
        } else {
            l = QChar(l).toLower().unicode();
            r = QChar(r).toLower().unicode();
        }
        if (l != r)
            return l < r ? -1 : 1;
    }
    // The common part lower-cases alike, and nothing lower-cases to nothing.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void CannedSet::rank() const
{
    if (m_ranked)
        return;
    auto ranking = std::make_shared<Ranking>();
    std::vector<int>& byRank = ranking->byRank;
    // The lower-cased texts only while they are sorted: kept, they would
    // cost as much as the texts.
    std::vector<QString> lowered(m_entries.size());
    for (int each = 0; each < slotCount(); ++each) {
        if (isUsed(each)) {
            byRank.push_back(each);
            lowered[static_cast<size_t>(each)] = text(each).toLower();
        }
    }
    std::sort(byRank.begin(), byRank.end(), [&](int a, int b) {
        const QString& left = lowered[static_cast<size_t>(a)];
        const QString& right = lowered[static_cast<size_t>(b)];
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
    const Entry& left = m_entries[static_cast<size_t>(a)];
    const Entry& right = m_entries[static_cast<size_t>(b)];
    if (const int paths = QString::compare(left.categoryPath, right.categoryPath))
        return paths < 0;
    if (const int texts = compareLowered(left.text, right.text))
        return texts < 0;
    return id(a) < id(b);
}

bool CannedSet::textBefore(int a, int b) const
{
    if (const int texts = compareLowered(text(a), text(b)))
        return texts < 0;
    return id(a) < id(b);
}

std::shared_ptr<const CannedSet::Ranking> CannedSet::ranking() const
{
    rank();
    return m_ranking;
}

size_t CannedSet::holdersIn(int word, Role role) const
{
    const std::span<const quint32> places = m_words.places(word);
    // A short list is counted at once; a long one (a word most responses
    // hold) once per change, as a keystroke asks for it again and again.
    if (places.size() < 64)
        return static_cast<size_t>(
            std::count_if(places.begin(), places.end(), [role](quint32 place) { return roleOf(place) == role; }));
    if (m_missingAt != m_changes + 1) {
        m_missing.clear();
        m_holdersIn.clear();
        m_missingAt = m_changes + 1;
    }
    const quint64 key = (static_cast<quint64>(word) << 3) | static_cast<quint64>(role);
    const auto known = m_holdersIn.constFind(key);
    if (known != m_holdersIn.constEnd())
        return known.value();
    const auto count = static_cast<size_t>(
        std::count_if(places.begin(), places.end(), [role](quint32 place) { return roleOf(place) == role; }));
    m_holdersIn.insert(key, count);
    return count;
}

const std::vector<int>& CannedSet::missing(int word, Role role) const
{
    if (m_missingAt != m_changes + 1) {
        m_missing.clear();
        m_holdersIn.clear();
        m_missingAt = m_changes + 1;
    }
    const quint64 key = (static_cast<quint64>(word) << 3) | static_cast<quint64>(role);
    const auto known = m_missing.constFind(key);
    if (known != m_missing.constEnd())
        return known.value();
    std::vector<bool> holds(m_entries.size(), false);
    for (const quint32 place : m_words.places(word)) {
        if (roleOf(place) == role)
            holds[static_cast<size_t>(slotOf(place))] = true;
    }
    std::vector<int>& out = m_missing[key];
    for (int slot = 0; slot < slotCount(); ++slot) {
        if (isUsed(slot) && !holds[static_cast<size_t>(slot)])
            out.push_back(slot);
    }
    return out;
}

const std::vector<int>* CannedSet::categoryCandidates(const QStringList& lowerParts) const
{
    static const std::vector<int> none;
    const auto found = m_slotsOfCategory.constFind(lowerParts.join(QLatin1Char(':')));
    return found == m_slotsOfCategory.constEnd() ? &none : &found.value();
}

}  // namespace KvoTovani
