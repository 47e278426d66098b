/*
 * Records the distinct folded words of each numbered entry and, for each word, the slots holding
 * it; a search finds the words containing the needle and merges their holders. The two directions
 * point at each other: an entry's pair names a word and a place in its holder list, and the holder
 * there carries the index of that pair. insert and remove have to keep both in step, along with
 * the byte count. A word's number is also its key in m_wordsIndex and is reused once its last
 * holder goes.
 */
#include "model/tovani_word_index.h"

#include <QtCore/QChar>

#include <algorithm>

namespace KvoTovani {

namespace {

// The distinct words of folded text, added to words.
void addWords(const std::u16string& folded, std::vector<std::u16string>& words)
{
    // Cuts "ab, ab_1" into "ab" and "ab_1". A word that occurs twice is added twice; insert sorts
    // and drops the repeats.
    size_t start = 0;
    while (start < folded.size()) {
        while (start < folded.size() && !WordIndex::isWordUnit(folded[start]))
            ++start;
        size_t end = start;
        while (end < folded.size() && WordIndex::isWordUnit(folded[end]))
            ++end;
        if (end > start)
            words.emplace_back(folded, start, end - start);
        start = end;
    }
}

size_t wordBytes(const std::u16string& word)
{
    return WordIndex::bytesPerWord + WordIndex::bytesPerWordUnit * word.size();
}

}  // namespace

// Judges one UTF-16 unit at a time, so a surrogate half is no word unit and a character outside
// the basic plane separates words.
bool WordIndex::isWordUnit(char16_t unit)
{
    const QChar c(unit);
    return unit == u'_' || c.isLetterOrNumber() || c.isMark();
}

bool WordIndex::insert(int slot, const std::vector<QString>& texts)
{
    // Removing first gives back the old entry's bytes before the budget is checked, and frees the
    // slot's places in the word lists.
    remove(slot);
    const auto at = static_cast<size_t>(slot);
    if (m_entries.size() <= at)
        m_entries.resize(at + 1);
    m_entries[at].present = true;
    const auto unread = [this, at, slot]() {
        m_entries[at].unread = true;
        m_unread.push_back(slot);
    };
    qsizetype units = 0;
    for (const QString& text : texts)
        units += text.size();
    // The length is summed before any folding, so an oversized entry costs almost nothing. Such an
    // entry still returns true: false is kept for the budget.
    if (units > maxEntryUnits ||
        !std::all_of(texts.cbegin(), texts.cend(), [](const QString& text) { return TextIndex::isIndexable(text); })) {
        unread();
        return true;
    }
    std::vector<std::u16string> words;
    for (const QString& text : texts)
        addWords(TextIndex::fold(text), words);
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    // Counts a holding for each word, and the word itself only if it is new. Two words, one of
    // them new with 4 units, cost 2 * 30 + 250 + 4 * 110 = 750 bytes.
    size_t cost = words.size() * bytesPerHolding;
    for (const std::u16string& word : words) {
        if (m_numberOfWord.find(word) == m_numberOfWord.end())
            cost += wordBytes(word);
    }
    // Checked before any word is stored, so a refused entry leaves the words and the byte count as
    // they were and is only listed as unread.
    if (m_bytes + cost > m_maxBytes) {
        unread();
        return false;
    }
    m_bytes += cost;
    std::vector<std::pair<int, size_t>> places;
    places.reserve(words.size());
    for (const std::u16string& word : words) {
        // Taken before m_words is indexed, since a new word can grow that vector. The
        // places.size() passed to add is the index this pair is about to get, which removal later
        // uses to find it.
        const int number = numberOf(word);
        places.emplace_back(number, m_words[static_cast<size_t>(number)].holders.add(slot, places.size()));
    }
    m_entries[at].words = std::move(places);
    return true;
}

// Gives the word's number, making the word if needed. It charges no bytes, as insert has already
// done so, and a new word has no holders until the caller adds one.
int WordIndex::numberOf(const std::u16string& word)
{
    const auto known = m_numberOfWord.find(word);
    if (known != m_numberOfWord.end())
        return known->second;
    int number = 0;
    if (m_freeNumbers.empty()) {
        number = static_cast<int>(m_words.size());
        m_words.emplace_back();
    } else {
        number = m_freeNumbers.back();
        m_freeNumbers.pop_back();
    }
    m_words[static_cast<size_t>(number)].text = word;
    m_numberOfWord.emplace(word, number);
    m_wordsIndex.insert(number, {{0, QString::fromStdU16String(word)}});
    return number;
}

void WordIndex::remove(int slot)
{
    const auto at = static_cast<size_t>(slot);
    if (slot < 0 || at >= m_entries.size() || !m_entries[at].present)
        return;
    Entry& entry = m_entries[at];
    if (entry.unread) {
        // The present entry's unread flag means its slot is in m_unread, so the search finds it.
        // The last element fills the gap, as the list has no order to keep.
        const auto unread = std::find(m_unread.begin(), m_unread.end(), slot);
        *unread = m_unread.back();
        m_unread.pop_back();
    }
    for (const auto& [number, place] : entry.words) {
        Word& word = m_words[static_cast<size_t>(number)];
        m_bytes -= bytesPerHolding;
        // Taking out a holder can move another one into its place. That entry's pair must learn
        // the new place, or its own removal would later take out the wrong holder.
        const HolderList::Moved moved = word.holders.removeAt(place);
        if (moved.holder >= 0)
            m_entries[static_cast<size_t>(moved.holder)].words[moved.record].second = moved.place;
        // The text is needed for the cost and the map before the word is reset. m_words keeps the
        // empty element so that other numbers stay valid.
        if (word.holders.empty()) {
            m_bytes -= wordBytes(word.text);
            m_numberOfWord.erase(word.text);
            m_wordsIndex.remove(number);
            word = Word();
            m_freeNumbers.push_back(number);
        }
    }
    entry = Entry();
}

void WordIndex::clear()
{
    m_entries.clear();
    m_words.clear();
    m_numberOfWord.clear();
    m_freeNumbers.clear();
    m_wordsIndex.clear();
    m_unread.clear();
    m_bytes = 0;
}

bool WordIndex::find(QStringView needle, std::vector<int>& holding, std::vector<int>& unread) const
{
    holding.clear();
    unread.clear();
    if (needle.isEmpty() || !TextIndex::isIndexable(needle))
        return false;
    const std::u16string folded = TextIndex::fold(needle);
    // A needle such as "a b" spans two words and would be found in neither, so it gets no answer.
    if (!std::all_of(folded.cbegin(), folded.cend(), isWordUnit))
        return false;

    std::vector<int> matching;
    size_t listed = 0;
    // The word index only narrows the candidates, so each text is still searched for the needle.
    // The test for holders skips freed numbers, which the full walk below also meets. listed
    // counts an entry once per matching word, so it can exceed the number of results.
    const auto read = [&](int number) {
        const Word& word = m_words[static_cast<size_t>(number)];
        if (!word.holders.empty() && word.text.find(folded) != std::u16string::npos) {
            matching.push_back(number);
            listed += word.holders.size();
        }
    };
    if (const std::vector<int>* named =
            m_wordsIndex.narrowest(0, QStringView(folded.data(), static_cast<qsizetype>(folded.size())))) {
        for (int number : *named)
            read(number);
    } else {
        for (size_t number = 0; number < m_words.size(); ++number)
            read(static_cast<int>(number));
    }

    // An entry holding several of the words is listed once; when the lists
    // are long, marking the entries by slot is cheaper than sorting them.
    if (listed * 8 >= m_entries.size()) {
        // With 8,000 slots, marking takes over from 1,000 listed holdings on. Reading the marks in
        // slot order gives the ascending result without a sort.
        std::vector<bool> marked(m_entries.size(), false);
        for (int number : matching) {
            for (int slot : m_words[static_cast<size_t>(number)].holders)
                marked[static_cast<size_t>(slot)] = true;
        }
        holding.reserve(listed);
        for (size_t slot = 0; slot < marked.size(); ++slot) {
            if (marked[slot])
                holding.push_back(static_cast<int>(slot));
        }
    } else {
        holding.reserve(listed);
        for (int number : matching) {
            const std::vector<int>& held = m_words[static_cast<size_t>(number)].holders.holders();
            holding.insert(holding.end(), held.cbegin(), held.cend());
        }
        std::sort(holding.begin(), holding.end());
        holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
    }
    unread = m_unread;
    return true;
}

}  // namespace KvoTovani
