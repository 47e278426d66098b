// KvoTovani::CannedWords: the distinct words of a canned set, each with the
// places (numbers chosen by the owner) that hold it, kept in about the room
// of their own characters.
//
// The words' case-folded forms (TextIndex::fold, unit by unit) stand one
// after the other in one byte buffer, each unit written as UTF-8 writes a
// code point below 0x10000 (a surrogate as three bytes of its own): most
// words take one byte a unit, and a needle's bytes occur in a word's bytes
// exactly where its folded units occur in the word's. A word whose text is
// not its folded form keeps its text beside it; a word that folding unit by
// unit does not decide (TextIndex::isIndexable) is compared as text. Words
// are numbered in the order of the buffer, so the word of a byte is found
// by a binary search; a word that loses its last place leaves its bytes
// until compact() renumbers the words that are left. A word is found by its
// text through an open hash table of numbers, hashed by the folded bytes. A word's places: the one
// place itself while it has one (most words of a large vocabulary), else a
// list of its own.
//
// Owned by its canned set as a value; not thread-safe. Nothing throws but
// std::bad_alloc.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KvoTovani {

class CannedWords {
public:
    static constexpr quint32 none = 0xFFFFFFFFU;

    // A text compared with the words, prepared once.
    struct Needle {
        QString text;
        QString lower;
        // The folded bytes, when folding decides the comparison.
        std::string folded;
        bool decided = false;
    };
    static Needle needle(const QString& text);

    // What a word is to a needle, as QString's comparisons tell it: equal
    // once both are lower-cased, beginning with it, holding it (both
    // case-insensitively).
    enum : quint8 { Equal = 2, Begins = 4, Contains = 8 };
    quint8 compare(int number, const Needle& needle) const;

    // The word of text, made when new, now held at `place` (below 2^31);
    // its number.
    int add(const QString& text, quint32 place);
    // Takes out one `place` of the word (which holds it); the word goes with
    // its last place.
    void drop(int number, quint32 place);
    void clear();

    // Words by number: every number below count() that isWord() names one.
    int count() const { return static_cast<int>(m_records.size()); }
    bool isWord(int number) const { return m_records[static_cast<size_t>(number)].places != none; }
    int liveCount() const { return m_live; }
    QString text(int number) const;
    // The places of a word, in no order. Inline: a search reads the places
    // of thousands of words at a keystroke.
    std::span<const quint32> places(int number) const
    {
        const quint32& places = m_records[static_cast<size_t>(number)].places;
        if (places == none)
            return {};
        if (places & listBit) {
            const std::vector<quint32>& list = m_lists[places & ~listBit];
            return {list.data(), list.size()};
        }
        return {&places, 1};
    }

    // The words that hold needle, found through the buffer, and the words
    // that are compared as text (which may hold it), in no order; false,
    // with out empty, when folding does not decide the needle. A needle of
    // three bytes or more reads only the words listed under the rarest of
    // its runs of three bytes (hasRuns()), or else the blocks of words whose
    // set holds each of its runs, so that it costs about the words that may
    // hold it, not the bytes of a large vocabulary.
    bool containing(const Needle& needle, std::vector<int>& out) const;

    // The lists of words by each run of three bytes they hold: kept unless
    // the owner drops them (their room is some bytes a run), rebuilt by
    // keepRuns().
    bool hasRuns() const { return m_runsKept; }
    void dropRuns();
    void keepRuns();

    // Whether the words left behind take enough room to renumber them.
    bool wantsCompaction() const;
    // Renumbers the words in the order of their numbers, without the gaps:
    // the new number of each old one (none for a gap).
    std::vector<quint32> compact();

    // The heap the words take, from the capacities of their containers; and
    // the part of it in use, without the room the buffers keep to grow.
    std::size_t heapBytes() const;
    std::size_t usedBytes() const;

private:
    struct Record {
        // Byte offset in the buffer; the top bits flag a kept text and a
        // word compared as text.
        quint32 at;
        // The one place, or listBit with the number of its list, or none.
        quint32 places;
    };
    static constexpr quint32 listBit = 0x80000000U;
    static constexpr quint32 textBit = 0x80000000U;
    static constexpr quint32 oddBit = 0x40000000U;
    static constexpr quint32 offsetMask = 0x3FFFFFFFU;

    size_t begin(size_t number) const { return m_records[number].at & offsetMask; }
    size_t end(size_t number) const { return number + 1 < m_records.size() ? begin(number + 1) : m_folded.size(); }
    // The number of text, or -1.
    int find(const QString& text, const std::string& folded, bool selfFolded, size_t hash) const;
    void putInTable(int number, size_t hash);
    void grow();
    // Sets the bits of the word's bytes and runs of two and three bytes in
    // its block's sets.
    void markTrigrams(size_t number, std::string_view folded);
    // containing() over the words first to stop (excluded), odd words left out.
    void scan(const Needle& needle, size_t first, size_t stop, std::vector<int>& out) const;
    // Lists the word under each run of three bytes it holds.
    void listRuns(size_t number, std::string_view folded);

    // Words by blocks of wordsPerBlock numbers, each block with a set of
    // 4,096 bits (blockWords numbers) of the runs of three bytes its words
    // hold, hashed: about two bytes a word; and sets of the bytes (256
    // bits) and, hashed, the runs of two bytes (1,024 bits) they hold, for
    // shorter needles (shortBlockWords numbers). A bit is never cleared
    // when a word goes; compact() builds the sets anew.
    static constexpr size_t wordsPerBlock = 256;
    static constexpr size_t blockWords = 4096 / 64;
    static constexpr size_t shortBlockWords = (256 + 1024) / 64;

    std::string m_folded;
    std::vector<Record> m_records;
    std::vector<quint64> m_trigrams;
    std::vector<quint64> m_shortRuns;
    // The texts of words that are not their own folded form.
    QHash<int, QString> m_texts;
    // The words compared as text.
    std::vector<int> m_odd;
    // The places of words that have more than one.
    std::vector<std::vector<quint32>> m_lists;
    std::vector<quint32> m_freeLists;
    // Numbers by the hash of their text; none is free, tomb was a word.
    std::vector<quint32> m_table;
    size_t m_used = 0;
    int m_live = 0;
    size_t m_deadBytes = 0;
    // The heap of the lists of places and of the kept texts.
    std::size_t m_listHeap = 0;
    std::size_t m_textHeap = 0;
    // By run of three bytes, the numbers of the words (not odd) that hold
    // it, rising; a word gone stays listed until compact(). Their heap.
    QHash<quint32, std::vector<quint32>> m_runs;
    bool m_runsKept = true;
    std::size_t m_runHeap = 0;
};

}  // namespace KvoTovani
