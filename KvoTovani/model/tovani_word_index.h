// KvoTovani::WordIndex: which entries of a numbered set hold a piece of
// text, case-insensitively as QString::contains with Qt::CaseInsensitive
// finds it, answered from the distinct words of their texts rather than by
// reading every entry.
//
// A word is a longest run of word units (letters, digits, marks and the
// underscore) of a text folded unit by unit (TextIndex::fold). A needle made
// only of word units can occur in a text only inside one of its words, so
// the entries holding it are exactly those listed under the words that
// contain it; those words are found through a TextIndex over the words,
// which grow with the vocabulary, not with the entries. The index answers
// for such needles when folding each unit on its own decides the
// comparison (TextIndex::isIndexable): entries with a text that it does not
// decide are named apart, for the caller to read, and a needle it does not
// decide gets no answer.
//
// The texts come from servers, and each distinct word costs about a
// kilobyte, so the index is bounded, not its answers: an entry whose texts
// hold more than maxEntryUnits units, or whose new words and holdings would
// take the index past its budget of bytes, is named apart as unread too.
// The index counts its bytes by the costs measured for a word and its
// units (in the word list, the word map and the index of the words' runs)
// and for each holding of a word by an entry.
//
// Owned by its user as a value; not thread-safe (one thread at a time).
// Nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_holder_list.h"
#include "model/tovani_limits.h"
#include "model/tovani_text_index.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KvoTovani {

class WordIndex {
public:
    static constexpr qsizetype maxEntryUnits = 256 * 1024;
    // The costs of a distinct word, of each of its units, and of one entry
    // holding one word: measured as the bytes allocated for 40,000 distinct
    // words of 4 to 16 units (about 190 bytes and 93 a unit, 900 for a word
    // of 8), plus a quarter for the allocator's own per-block overhead. A
    // holding is the entry's record of its place (16 bytes) and the word's
    // holder with its record number (8).
    static constexpr size_t bytesPerWord = 250;
    static constexpr size_t bytesPerWordUnit = 110;
    static constexpr size_t bytesPerHolding = 30;

    explicit WordIndex(size_t maxBytes = ProtocolLimits{}.historyIndexBytes) : m_maxBytes(maxBytes) {}

    // Puts the entry `slot` (not negative) with its texts in place of what
    // the slot held. False when the entry is unread because its words would
    // take the index past its budget.
    bool insert(int slot, const std::vector<QString>& texts);
    // Removes the entry `slot`; a slot that is not in the index is ignored.
    void remove(int slot);
    void clear();

    // When the index decides needle: true, with `holding` the entries whose
    // texts hold it, ascending, and `unread` the entries whose texts the
    // index cannot read, in no order, for the caller to test. False (both
    // left empty) when the needle is empty or not made of word units that
    // fold on their own.
    bool find(QStringView needle, std::vector<int>& holding, std::vector<int>& unread) const;

    // A word unit, after folding: a letter, digit or mark, or the underscore.
    static bool isWordUnit(char16_t unit);

    // The distinct words kept, and the bytes they and their holdings cost,
    // counted as above; never above the budget.
    size_t words() const { return m_numberOfWord.size(); }
    size_t bytes() const { return m_bytes; }

private:
    struct Word {
        std::u16string text;
        // The entries holding the word; an entry's record of its place is
        // the word's number among its words.
        HolderList holders;
    };
    // Of an entry present: each of its words' number, with the entry's
    // place in that word's list.
    struct Entry {
        bool present = false;
        bool unread = false;
        std::vector<std::pair<int, size_t>> words;
    };

    int numberOf(const std::u16string& word);
    void dropFromWord(int number, size_t place);

    std::vector<Entry> m_entries;
    std::vector<Word> m_words;
    std::unordered_map<std::u16string, int> m_numberOfWord;
    std::vector<int> m_freeNumbers;
    // The words, by number, so that a needle reads only the words that can
    // hold it.
    TextIndex m_wordsIndex;
    // Entries with a text that folding unit by unit does not decide, or
    // past the bounds.
    std::vector<int> m_unread;
    size_t m_maxBytes;
    size_t m_bytes = 0;
};

}  // namespace KvoTovani
