// KvoTovani::TextIndex: which entries of a numbered set may hold a piece of
// text, compared case-insensitively as QString::contains does with
// Qt::CaseInsensitive. A search asks it for the few entries worth reading
// instead of reading every entry.
//
// Each entry (a slot number chosen by the owner) is added with its texts,
// each under a field number, and removed again by its slot. The index keeps
// every run of one, two and three case-folded UTF-16 units of the texts;
// a needle can occur in a text only where all its runs occur. So the
// entries it names are a superset of the entries that hold the needle:
// the caller still tests each one. Texts with characters whose folding
// depends on more than the one unit, or whose lower case folds otherwise
// than they do (see isIndexable), are not broken into runs: their entries
// are named for every needle. So are entries whose texts hold more than
// maxEntryUnits units, and entries that would take the index past its
// bound of keys: the texts come from servers, and an index of every run of them
// costs many times the text, so its size is bounded, not its answers.
//
// The index keeps a copy of each indexed entry's texts (sharing the
// caller's QString data) to find its keys again when it leaves.
// Owned by its user as a value; not thread-safe (one thread at a time).
// Nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_holder_list.h"

#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KvoTovani {

class TextIndex {
public:
    static constexpr qsizetype maxEntryUnits = 16 * 1024;
    static constexpr size_t defaultMaxKeys = 8 * 1024 * 1024;

    explicit TextIndex(size_t maxKeys = defaultMaxKeys) : m_maxKeys(maxKeys) {}

    // Adds the entry `slot` (not yet in the index) with its texts, each
    // under its field.
    void insert(int slot, const std::vector<std::pair<int, QString>>& texts);
    // Removes the entry `slot`, at the cost of finding its keys again from
    // its texts, however many entries share them; a slot that is not in the
    // index is ignored.
    void remove(int slot);
    void clear();

    // The entries, in no order, outside which no text of `field` holds
    // needle, or nullptr when the needle narrows nothing (it is empty or
    // not indexable). The list lives until the index changes or, while an
    // entry is not indexable, until the next call: such entries are joined
    // to the list in one scratch list.
    const std::vector<int>* narrowest(int field, QStringView needle) const;

    // True when every unit of text folds on its own, as the case-insensitive
    // comparisons fold it, and lower-casing the text keeps its length and
    // its folded form: then two texts equal after toLower() are equal
    // folded, and a text contains another case-insensitively exactly where
    // its folded form contains the other's.
    static bool isIndexable(QStringView text);
    // Each unit of text case-folded on its own, as the index keeps it; for
    // an indexable text, a folded text contains another's folded form
    // exactly where the text contains the other case-insensitively.
    static std::u16string fold(QStringView text);

private:
    using Key = quint64;
    struct Entry {
        bool present = false;
        // The texts of an entry with keys, from which its keys are found
        // again when it leaves: a copy shares the caller's text, where a
        // list of the keys would cost more than the postings themselves.
        std::vector<std::pair<int, QString>> texts;
        // Where the entry stands in each of its keys' lists, by the keys'
        // order; empty when the entry has no keys.
        std::vector<quint32> places;
    };

    // The distinct keys of texts, in order.
    static std::vector<Key> keysOf(const std::vector<std::pair<int, QString>>& texts);

    std::vector<Entry> m_entries;
    // The entries of each key; an entry's record of its place in a key's
    // list is the key's number among its keys.
    std::unordered_map<Key, HolderList> m_slotsOfKey;
    // Entries with a text that is not indexable or not indexed, in no order.
    std::vector<int> m_always;
    // The keys of all entries together, kept within m_maxKeys.
    size_t m_maxKeys;
    size_t m_keyCount = 0;
    // Scratch for narrowest(): the shortest list joined with m_always.
    mutable std::vector<int> m_joined;
};

}  // namespace KvoTovani
