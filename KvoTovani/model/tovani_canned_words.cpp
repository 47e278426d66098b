/*
 * Stores distinct words as folded bytes, end to end in one buffer, with a record a word for its
 * start, flags and places, and a hash table that leads from the bytes to the word's number. add()
 * and drop() change one place at a time; a word left without places stays as a dead record until
 * compact() renumbers the rest. containing() narrows a search by lists of three-byte runs or by
 * bit sets kept a block of words, then checks the bytes; compare() tells how a single word
 * matches. Numbers are handed out in ascending order, which the bit sets and run lists rely on.
 */
#include "model/tovani_canned_words.h"

#include "model/tovani_text_index.h"

#include <QtCore/QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace KvoTovani {

namespace {

// Marks a table place whose word was dropped. A probe passes over it but stops at none.
constexpr quint32 tomb = 0xFFFFFFFEU;

// Encodes each UTF-16 unit by itself in one to three bytes, so the halves of a surrogate pair take
// three bytes each and any sequence of units survives the round trip. The unit 0xE9 becomes 0xC3
// 0xA9.
void encodeUnit(char16_t unit, std::string& out)
{
    if (unit < 0x80) {
        out += static_cast<char>(unit);
    } else if (unit < 0x800) {
        out += static_cast<char>(0xC0 | (unit >> 6));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (unit >> 12));
        out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (unit & 0x3F));
    }
}

std::string encoded(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    for (char16_t unit : units)
        encodeUnit(unit, out);
    return out;
}

// Takes only what encodeUnit() wrote: the lead byte alone gives the length, and the bytes after it
// are read unchecked, so the view must not end within a unit.
QString decoded(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        char16_t unit;
        if (lead < 0x80) {
            unit = lead;
            at += 1;
        } else if (lead < 0xE0) {
            unit = static_cast<char16_t>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(bytes[at + 1]) & 0x3F));
            at += 2;
        } else {
            unit = static_cast<char16_t>(((lead & 0x0F) << 12) |
                                         ((static_cast<unsigned char>(bytes[at + 1]) & 0x3F) << 6) |
                                         (static_cast<unsigned char>(bytes[at + 2]) & 0x3F));
            at += 3;
        }
        out += QChar(unit);
    }
    return out;
}

// Each allocation also costs the allocator's header, some 16 bytes.
constexpr std::size_t blockBytes = 16;

std::size_t listHeap(const std::vector<quint32>& list)
{
    return list.capacity() ? list.capacity() * sizeof(quint32) + blockBytes : 0;
}

// A kept text: its node in the hash and its characters.
std::size_t textHeap(const QString& text)
{
    return 48 + blockBytes + static_cast<std::size_t>(text.capacity()) * 2 + blockBytes;
}

// Words are hashed by their folded bytes, which a rehash reads in place.
size_t hashOf(std::string_view folded)
{
    return qHash(QByteArrayView(folded.data(), static_cast<qsizetype>(folded.size())), size_t{0x9E3779B9});
}

// The bit of a run of three bytes in its block's set.
size_t trigramBit(const char* at)
{
    // The top 12 bits of the product give a bit from 0 to 4095. Two runs may share a bit, so a set
    // bit means "perhaps" and a clear one "no".
    const auto value = (static_cast<quint32>(static_cast<unsigned char>(at[0])) << 16) |
        (static_cast<quint32>(static_cast<unsigned char>(at[1])) << 8) | static_cast<unsigned char>(at[2]);
    return (value * 0x9E3779B1U) >> (32 - 12);
}

// The bit of a run of two bytes in its block's set of them (after the 256
// bits of single bytes).
size_t bigramBit(const char* at)
{
    const auto value = (static_cast<quint32>(static_cast<unsigned char>(at[0])) << 8) |
        static_cast<unsigned char>(at[1]);
    // Ten bits after the first 256 give a bit from 256 to 1279.
    return 256 + ((value * 0x9E3779B1U) >> (32 - 10));
}

// A run of three bytes as one number.
quint32 runOf(const char* at)
{
    // Unlike the hashed bits, this number is exact: "abc" gives 0x616263, and no other run shares
    // its list.
    return (static_cast<quint32>(static_cast<unsigned char>(at[0])) << 16) |
        (static_cast<quint32>(static_cast<unsigned char>(at[1])) << 8) | static_cast<unsigned char>(at[2]);
}

// A run's entry in the hash beside its list, as Qt's hash lays it out.
constexpr std::size_t runEntryBytes = 40;

// Grows a buffer by an eighth rather than doubling it: the room it keeps
// beyond its use is counted against the bound of the index.
template <class Container>
void reserveFor(Container& container, size_t more)
{
    // A full buffer of 800 elements that needs one more asks for 900; one of fewer than 8 asks for
    // just what it needs.
    const size_t wanted = container.size() + more;
    if (wanted > container.capacity())
        container.reserve(std::max(wanted, container.size() + container.size() / 8));
}

}  // namespace

// An empty or not indexable text leaves the needle undecided and its folded bytes empty: compare()
// then works on the texts, and containing() declines.
CannedWords::Needle CannedWords::needle(const QString& text)
{
    Needle out;
    out.text = text;
    out.lower = text.toLower();
    out.decided = !text.isEmpty() && TextIndex::isIndexable(text);
    if (out.decided)
        out.folded = encoded(TextIndex::fold(text));
    return out;
}

// Works on the folded bytes when both sides allow it. An undecided needle or an odd word is
// compared as QString, without regard to case, at the cost of building the word's text.
quint8 CannedWords::compare(int number, const Needle& needle) const
{
    const auto n = static_cast<size_t>(number);
    if (!needle.decided || (m_records[n].at & oddBit)) {
        const QString word = text(number);
        const bool begins = word.startsWith(needle.text, Qt::CaseInsensitive);
        return static_cast<quint8>((word.toLower() == needle.lower ? Equal : 0) | (begins ? Begins : 0) |
                                   (begins || word.contains(needle.text, Qt::CaseInsensitive) ? Contains : 0));
    }
    const std::string_view word(m_folded.data() + begin(n), end(n) - begin(n));
    const bool begins = word.substr(0, needle.folded.size()) == needle.folded;
    // The lower-cased texts are built only when the folded bytes agree in full, since that is the
    // costly part of the test.
    const bool contains = begins || word.find(needle.folded) != std::string_view::npos;
    // Equal lower-cased, the folded forms are equal; not always the other way.
    const bool equal = begins && word.size() == needle.folded.size() && text(number).toLower() == needle.lower;
    return static_cast<quint8>((equal ? Equal : 0) | (begins ? Begins : 0) | (contains ? Contains : 0));
}

// A word that equals its own folded form has no text of its own and is decoded from the buffer;
// the others carry textBit and have their spelling in m_texts.
QString CannedWords::text(int number) const
{
    const auto n = static_cast<size_t>(number);
    if (m_records[n].at & textBit)
        return m_texts.value(number);
    return decoded(std::string_view(m_folded.data() + begin(n), end(n) - begin(n)));
}

// Words that differ only in case share their folded bytes and hash but are separate entries.
// "Word" must match a kept text, while "word" matches the entry that has none, for which
// selfFolded stands in.
int CannedWords::find(const QString& text, const std::string& folded, bool selfFolded, size_t hash) const
{
    if (m_table.empty())
        return -1;
    const size_t mask = m_table.size() - 1;
    // Linear probing; the mask needs a table size that is a power of two. The loop ends because
    // add() keeps the load at four fifths or less, so a place with none remains.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const quint32 number = m_table[at];
        if (number == none)
            return -1;
        if (number == tomb)
            continue;
        const auto n = static_cast<size_t>(number);
        if (end(n) - begin(n) != folded.size() || std::string_view(m_folded.data() + begin(n), folded.size()) != folded)
            continue;
        const bool kept = m_records[n].at & textBit;
        if (kept ? m_texts.value(static_cast<int>(number)) == text : selfFolded)
            return static_cast<int>(number);
    }
}

// Does not look for the word first: the caller must know that it is not in the table, or it would
// stand there twice.
void CannedWords::putInTable(int number, size_t hash)
{
    const size_t mask = m_table.size() - 1;
    size_t at = hash & mask;
    while (m_table[at] != none && m_table[at] != tomb)
        at = (at + 1) & mask;
    // A reused tomb was counted when its place was first taken, so m_used counts live words and
    // tombs together.
    if (m_table[at] == none)
        ++m_used;
    m_table[at] = static_cast<quint32>(number);
}

void CannedWords::grow()
{
    // Rebuilt at a load of four fifths (tombs included), to hold the live
    // words at most some three fifths full: a table kept half empty would
    // cost more than the words' own bytes.
    size_t size = 64;
    // 75 live words fit a table of 128 (128 * 3 = 384, against 5 * 76 = 380); with 76 the size
    // becomes 256. The one added is the word that add() is about to store.
    while (size * 3 < 5 * static_cast<size_t>(m_live + 1))
        size *= 2;
    m_table.assign(size, none);
    m_used = 0;
    for (size_t n = 0; n < m_records.size(); ++n) {
        if (m_records[n].places != none)
            putInTable(static_cast<int>(n), hashOf(std::string_view(m_folded.data() + begin(n), end(n) - begin(n))));
    }
}

// Returns the word's number, new or known. A first place sits in the record itself; from the
// second on the places move to a list and the record holds its index under listBit. A place must
// therefore leave listBit clear.
int CannedWords::add(const QString& word, quint32 place)
{
    const std::u16string foldedUnits = TextIndex::fold(word);
    const std::string folded = encoded(foldedUnits);
    const bool selfFolded = foldedUnits ==
        std::u16string_view(reinterpret_cast<const char16_t*>(word.utf16()), static_cast<size_t>(word.size()));
    const size_t hash = hashOf(folded);
    int number = find(word, folded, selfFolded, hash);
    if (number >= 0) {
        quint32& places = m_records[static_cast<size_t>(number)].places;
        if (places & listBit) {
            std::vector<quint32>& list = m_lists[places & ~listBit];
            // The old size is taken off and the new one added around the change, so that
            // m_listHeap stays exact without a walk over the lists.
            m_listHeap -= listHeap(list);
            reserveFor(list, 1);
            list.push_back(place);
            m_listHeap += listHeap(list);
        } else {
            quint32 list;
            if (m_freeLists.empty()) {
                list = static_cast<quint32>(m_lists.size());
                m_lists.emplace_back();
            } else {
                list = m_freeLists.back();
                m_freeLists.pop_back();
            }
            // Room for exactly two, which the assignment then fills without another allocation.
            m_lists[list].reserve(2);
            m_lists[list] = {places, place};
            m_listHeap += listHeap(m_lists[list]);
            places = listBit | list;
        }
        return number;
    }
    // An empty table passes this test too and gets its first 64 places. It must come before the
    // record is stored: grow() enters every live record, and putInTable() below would enter the
    // new word a second time.
    if ((m_used + 1) * 5 > m_table.size() * 4)
        grow();
    number = count();
    quint32 at = static_cast<quint32>(m_folded.size());
    if (!selfFolded) {
        at |= textBit;
        m_texts.insert(number, word);
        m_textHeap += textHeap(word);
    }
    // Odd words stay out of the byte searches. containing() hands them all out as candidates
    // instead, and compare() judges them by their text.
    if (!TextIndex::isIndexable(word)) {
        at |= oddBit;
        m_odd.push_back(number);
    }
    reserveFor(m_folded, folded.size());
    m_folded += folded;
    reserveFor(m_records, 1);
    m_records.push_back({at, place});
    // Called for odd and very short words as well, because containing() reads the bit sets of
    // every block that has a record.
    markTrigrams(static_cast<size_t>(number), folded);
    if (m_runsKept && !(at & oddBit))
        listRuns(static_cast<size_t>(number), folded);
    ++m_live;
    putInTable(number, hash);
    return number;
}

// Takes one place from the word. A place that the word does not hold changes nothing.
void CannedWords::drop(int number, quint32 place)
{
    const auto n = static_cast<size_t>(number);
    quint32& places = m_records[n].places;
    if (places & listBit) {
        const quint32 index = places & ~listBit;
        std::vector<quint32>& list = m_lists[index];
        // The last place fills the gap, so the order of a list means nothing to its readers.
        const auto found = std::find(list.begin(), list.end(), place);
        if (found != list.end()) {
            *found = list.back();
            list.pop_back();
        }
        // A single place left goes back into the record, and the emptied list's index is kept for
        // the next word that needs one.
        if (list.size() == 1) {
            places = list.front();
            m_listHeap -= listHeap(list);
            list = std::vector<quint32>();
            m_freeLists.push_back(index);
        }
        return;
    }
    if (places != place)
        return;
    // Found by its folded bytes, the word's number is where the table holds it.
    const size_t mask = m_table.size() - 1;
    for (size_t at = hashOf(std::string_view(m_folded.data() + begin(n), end(n) - begin(n))) & mask; m_table[at] != none; at = (at + 1) & mask) {
        if (m_table[at] == static_cast<quint32>(number)) {
            // With none here, a probe would stop too early and miss words stored further along.
            // The place stays counted in m_used until grow() rebuilds the table.
            m_table[at] = tomb;
            break;
        }
    }
    // The record, its bytes and its entries in the run lists stay, so no other word's number
    // changes; searches skip it by its missing places.
    places = none;
    --m_live;
    m_deadBytes += end(n) - begin(n);
    if (m_records[n].at & textBit)
        m_textHeap -= textHeap(m_texts.take(number));
    if (m_records[n].at & oddBit)
        std::erase(m_odd, number);
}

void CannedWords::clear()
{
    *this = CannedWords();
}

// Adds the word's runs to the sets of its block. Bits are not cleared when a word is dropped, so a
// set may claim too much but never too little; compact() builds the sets anew.
void CannedWords::markTrigrams(size_t number, std::string_view folded)
{
    const size_t block = number / wordsPerBlock;
    // Grows by one block at a time, which suffices because numbers arrive without gaps.
    if (m_trigrams.size() <= block * blockWords) {
        reserveFor(m_trigrams, blockWords);
        m_trigrams.resize((block + 1) * blockWords, 0);
    }
    quint64* bits = m_trigrams.data() + block * blockWords;
    // Written as at + 3 <= size, because size - 3 would wrap around for a word of fewer than three
    // bytes.
    for (size_t at = 0; at + 3 <= folded.size(); ++at) {
        const size_t bit = trigramBit(folded.data() + at);
        bits[bit / 64] |= quint64{1} << (bit % 64);
    }
    if (m_shortRuns.size() <= block * shortBlockWords) {
        reserveFor(m_shortRuns, shortBlockWords);
        m_shortRuns.resize((block + 1) * shortBlockWords, 0);
    }
    quint64* shortBits = m_shortRuns.data() + block * shortBlockWords;
    for (size_t at = 0; at < folded.size(); ++at) {
        const auto byte = static_cast<unsigned char>(folded[at]);
        shortBits[byte / 64] |= quint64{1} << (byte % 64);
        if (at + 2 <= folded.size()) {
            const size_t bit = bigramBit(folded.data() + at);
            shortBits[bit / 64] |= quint64{1} << (bit % 64);
        }
    }
}

// Must be called with ascending numbers. A run that comes twice in a word, like "aaa" in "aaaa",
// then finds the word at the back of its list and is not listed again.
void CannedWords::listRuns(size_t number, std::string_view folded)
{
    const auto word = static_cast<quint32>(number);
    for (size_t at = 0; at + 3 <= folded.size(); ++at) {
        std::vector<quint32>& list = m_runs[runOf(folded.data() + at)];
        if (list.empty())
            m_runHeap += runEntryBytes;
        else if (list.back() == word)
            continue;
        m_runHeap -= listHeap(list);
        reserveFor(list, 1);
        list.push_back(word);
        m_runHeap += listHeap(list);
    }
}

// Frees the lists for good, through later calls of add() and compact(), until keepRuns(). Longer
// needles are then searched through the blocks' bit sets, with the same matches.
void CannedWords::dropRuns()
{
    m_runs = {};
    m_runHeap = 0;
    m_runsKept = false;
}

// Starts from nothing and lists the live words that are not odd, the same choice as in add().
void CannedWords::keepRuns()
{
    m_runs = {};
    m_runHeap = 0;
    m_runsKept = true;
    for (size_t n = 0; n < m_records.size(); ++n) {
        if (m_records[n].places != none && !(m_records[n].at & oddBit))
            listRuns(n, std::string_view(m_folded.data() + begin(n), end(n) - begin(n)));
    }
}

// Fills out with the words that hold the needle, followed by every odd word, which is unchecked
// and needs compare(). False means that the needle can't be decided on bytes and out says nothing.
// The branches go by bytes, not letters: a lone "é" has two and takes the path for short needles.
bool CannedWords::containing(const Needle& needle, std::vector<int>& out) const
{
    out.clear();
    if (!needle.decided)
        return false;
    if (needle.folded.size() >= 3 && m_runsKept) {
        // Every word that holds the needle holds each of its runs: the
        // shortest list of them has them all.
        static const std::vector<quint32> noWords;
        const std::vector<quint32>* fewest = nullptr;
        for (size_t at = 0; at + 3 <= needle.folded.size(); ++at) {
            const auto found = m_runs.constFind(runOf(needle.folded.data() + at));
            // No listed word holds this run, so none holds the needle, and only the odd words
            // remain.
            if (found == m_runs.constEnd()) {
                fewest = &noWords;
                break;
            }
            if (!fewest || found->size() < fewest->size())
                fewest = &*found;
        }
        // Sharing one run proves little: for "abcd" the list of "abc" may also hold "abcx". The
        // whole needle is looked for in the bytes, and dropped words still listed are passed over.
        for (const quint32 word : *fewest) {
            if (m_records[word].places == none)
                continue;
            const std::string_view bytes(m_folded.data() + begin(word), end(word) - begin(word));
            if (bytes.find(needle.folded) != std::string_view::npos)
                out.push_back(static_cast<int>(word));
        }
    } else if (needle.folded.size() < 3) {
        // Only the blocks that hold the needle's byte, or its run of two.
        const size_t bit = needle.folded.size() == 1 ? static_cast<unsigned char>(needle.folded[0])
                                                     : bigramBit(needle.folded.data());
        for (size_t first = 0; first < m_records.size(); first += wordsPerBlock) {
            const quint64* set = m_shortRuns.data() + first / wordsPerBlock * shortBlockWords;
            if (set[bit / 64] & (quint64{1} << (bit % 64)))
                scan(needle, first, std::min(first + wordsPerBlock, m_records.size()), out);
        }
    } else {
        // Only the blocks whose words hold every run of three of the
        // needle's bytes are read.
        std::vector<size_t> bits;
        for (size_t at = 0; at + 3 <= needle.folded.size(); ++at)
            bits.push_back(trigramBit(needle.folded.data() + at));
        for (size_t first = 0; first < m_records.size(); first += wordsPerBlock) {
            const quint64* set = m_trigrams.data() + first / wordsPerBlock * blockWords;
            // The runs may come from different words of the block or from shared bits, so scan()
            // still has to find the needle itself.
            if (std::all_of(bits.cbegin(), bits.cend(),
                            [set](size_t bit) { return set[bit / 64] & (quint64{1} << (bit % 64)); }))
                scan(needle, first, std::min(first + wordsPerBlock, m_records.size()), out);
        }
    }
    out.insert(out.end(), m_odd.cbegin(), m_odd.cend());
    return true;
}

// Looks for the needle in the joined bytes of the words first to stop - 1 and appends each live,
// not odd word that holds it, once and in ascending order.
void CannedWords::scan(const Needle& needle, size_t first, size_t stop, std::vector<int>& out) const
{
    if (first >= stop)
        return;
    const std::string_view buffer(m_folded.data(), end(stop - 1));
    const auto beginsAfter = [](size_t at, const Record& r) { return at < (r.at & offsetMask); };
    size_t from = begin(first);
    // Matches come in the buffer's order: each word is looked for from the
    // last one on, in steps that double until they pass it, so that a short
    // needle held by many words costs about a step a word.
    size_t last = first;
    for (;;) {
        const void* hit = from >= buffer.size()
            ? nullptr
            : memmem(buffer.data() + from, buffer.size() - from, needle.folded.data(), needle.folded.size());
        if (!hit)
            break;
        const auto found = static_cast<size_t>(static_cast<const char*>(hit) - buffer.data());
        // The word whose bytes begin last at or before the match.
        size_t low = last;
        size_t step = 1;
        // Stops at the first step that would pass the match or the range; the word then lies
        // between low and low + step, where the binary search finds it. The word at low begins at
        // or before the match, so the subtraction of 1 below can't go under low.
        while (low + step < stop && !beginsAfter(found, m_records[low + step])) {
            low += step;
            step *= 2;
        }
        const auto high = m_records.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, stop));
        const auto after =
            std::upper_bound(m_records.begin() + static_cast<std::ptrdiff_t>(low), high, found, beginsAfter);
        const auto n = static_cast<size_t>(after - m_records.begin()) - 1;
        last = n;
        const size_t wordEnd = end(n);
        // In "car" and "art", stored as "carart", "ra" is found at 2 but would end at 4, past the
        // end of "car" at 3, so it is no match.
        if (found + needle.folded.size() > wordEnd) {
            // Across two words: the next match may begin in the second.
            from = found + 1;
            continue;
        }
        if (m_records[n].places != none && !(m_records[n].at & oddBit))
            out.push_back(static_cast<int>(n));
        // Goes on behind the word, so a second match in it does not list it twice.
        from = wordEnd;
    }
}

// True when dead words outnumber the live ones or dead bytes fill over half of the buffer. The
// floors spare a small table from being rebuilt after a few drops: 1,500 dead beside 1,000 live
// words ask for it, 900 beside 100 do not, unless their bytes do.
bool CannedWords::wantsCompaction() const
{
    const size_t dead = m_records.size() - static_cast<size_t>(m_live);
    return (dead > 1024 && dead > static_cast<size_t>(m_live)) ||
        (m_deadBytes > 64 * 1024 && m_deadBytes * 2 > m_folded.size());
}

// Closes the gaps of dropped words and returns the new number of each old one, none for a dropped
// word. Whoever keeps word numbers must translate them by it. Live words keep their relative
// order.
std::vector<quint32> CannedWords::compact()
{
    std::vector<quint32> renumbered(m_records.size(), none);
    std::string folded;
    folded.reserve(m_folded.size() - m_deadBytes);
    std::vector<Record> records;
    records.reserve(static_cast<size_t>(m_live));
    QHash<int, QString> texts;
    std::vector<int> odd;
    for (size_t n = 0; n < m_records.size(); ++n) {
        const Record& r = m_records[n];
        if (r.places == none)
            continue;
        const auto number = static_cast<int>(records.size());
        renumbered[n] = static_cast<quint32>(number);
        if (r.at & textBit)
            texts.insert(number, m_texts.value(static_cast<int>(n)));
        if (r.at & oddBit)
            odd.push_back(number);
        // The start is read before the bytes are appended, and the flags move over with it. The
        // places are copied as they are, since the lists they may point to stay where they were.
        records.push_back({static_cast<quint32>(folded.size()) | (r.at & ~offsetMask), r.places});
        folded.append(m_folded, begin(n), end(n) - begin(n));
    }
    m_folded = std::move(folded);
    m_records = std::move(records);
    m_trigrams.clear();
    m_shortRuns.clear();
    for (size_t n = 0; n < m_records.size(); ++n)
        markTrigrams(n, std::string_view(m_folded.data() + begin(n), end(n) - begin(n)));
    // Run lists hold word numbers, so they are built again from the new records; once dropped,
    // they stay dropped.
    if (m_runsKept)
        keepRuns();
    m_texts = std::move(texts);
    m_odd = std::move(odd);
    m_deadBytes = 0;
    // The table holds the old numbers until here. It is rebuilt after the buffer and records are
    // in place, because grow() hashes the words from them.
    grow();
    return renumbered;
}

// Counts capacities, so spare room weighs on the bound as well. The lists, texts and runs come
// from running sums, which keeps the call cheap enough to repeat after each change.
std::size_t CannedWords::heapBytes() const
{
    // A container that never allocated holds no block.
    const auto block = [](std::size_t bytes) { return bytes > 0 ? bytes + blockBytes : 0; };
    return block(m_folded.capacity()) + block(m_records.capacity() * sizeof(Record)) +
        block(m_table.capacity() * sizeof(quint32)) + m_odd.capacity() * sizeof(int) +
        block(m_lists.capacity() * sizeof(std::vector<quint32>)) + m_freeLists.capacity() * sizeof(quint32) +
        block(m_trigrams.capacity() * sizeof(quint64)) + block(m_shortRuns.capacity() * sizeof(quint64)) + m_listHeap +
        m_textHeap + m_runHeap;
}

// Counts sizes where heapBytes() counts capacities, which leaves out the spare room of the large
// buffers; the three running sums are the same in both.
std::size_t CannedWords::usedBytes() const
{
    return m_folded.size() + blockBytes + m_records.size() * sizeof(Record) + blockBytes +
        m_table.size() * sizeof(quint32) + blockBytes + m_odd.size() * sizeof(int) +
        m_lists.size() * sizeof(std::vector<quint32>) + blockBytes + m_freeLists.size() * sizeof(quint32) +
        m_trigrams.size() * sizeof(quint64) + blockBytes + m_shortRuns.size() * sizeof(quint64) + blockBytes +
        m_listHeap + m_textHeap + m_runHeap;
}

}  // namespace KvoTovani
