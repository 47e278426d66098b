// KvoTovani::CannedSet: the canned responses of one connection by id, with
// what the search reads of each response split out once and an index that
// tells a search which responses a term can match.
//
// The connection model owns one per connection and changes it only through
// insert, remove and clear, which keep the index with the records: a change
// re-reads the one response it touches, never the whole set. The set keeps
// each distinct word, keyword and category part once (CannedWords), with
// the places that hold it in each place the rules read, and each response
// the numbers of its words: a term is compared with each distinct word, not
// with each response, and its points are handed to the responses of the
// words that score. A term that stands across words is looked for in the
// texts of the responses that hold a word with each of its pieces. For the
// terms of one or two units that the chat input's first keys search, it
// keeps their counts and best rows (CannedShortTerms). It keeps too the
// order in which a panel shows every response, so that a panel reads the
// few it shows instead of sorting them all.
//
// The index is bounded by what it indexes: its heap (wordTableBytes(), from
// the sizes of its containers) at most ProtocolLimits::cannedIndexShare
// times the heap of the texts it reads (the responses' text, category and
// keyword fields), beside a floor for a small set. It takes some tens of
// bytes a distinct word and some bytes a place, so real sets of any
// vocabulary stay within it; past the bound the words' lists by runs of
// three bytes go first (CannedWords::dropRuns), then a response that would
// take it past the bound is kept unlisted, without its words in the tables
// (isListed false), and a search reads its text instead (factsOf).
//
// The ids and records sit in a table that a search result may keep as it
// was (table()): a change after that copies the table first, so what a
// result holds never changes under it.
//
// A value type; GUI thread only (like the model that holds it). Nothing
// throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_short_terms.h"
#include "model/tovani_canned_words.h"
#include "model/tovani_ordered_slots.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstddef>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace KvoTovani {

class CannedSet {
public:
    // A piece of a response with its lower-cased form.
    struct Lowered {
        QString text;
        QString lower;
    };

    // What the search rules read of one response. The word lists keep the
    // order in which their sets were read.
    struct Facts {
        QString text;
        std::vector<Lowered> textWords;
        std::vector<Lowered> category;
        QString categoryPath;
        std::vector<Lowered> keywords;
        std::vector<Lowered> keywordWords;
    };

    // Where a word stands in a response, as the rules read it: one of its
    // text's words, its text's first word (the text split as the words
    // are), one of its keywords' words, one part of its category path, one
    // whole keyword. A response is listed under a word once per place it
    // holds it there, so a path like "a:a" lists it twice.
    enum class Role : int { TextWord, FirstWord, KeywordWord, CategoryPart, Keyword };
    static constexpr size_t roleCount = 5;

    // True for the places a response holds a word at most once in.
    static bool isOnce(Role role)
    {
        return role == Role::TextWord || role == Role::FirstWord || role == Role::KeywordWord;
    }

    // A word's place in the tables: the slot that holds it and the role, in
    // one number (placeOf).
    static quint32 placeOf(int slot, Role role)
    {
        return (static_cast<quint32>(slot) << 3) | static_cast<quint32>(role);
    }
    static int slotOf(quint32 place) { return static_cast<int>(place >> 3); }
    static Role roleOf(quint32 place) { return static_cast<Role>(place & 7); }

    // The id and record of a slot as a result may keep them.
    struct Stored {
        QString id;
        CannedRecord record;
    };
    using Table = std::vector<Stored>;

    CannedSet() : m_table(std::make_shared<Table>()), m_serial(nextSerial()) {}
    explicit CannedSet(const CannedRecords& records);

    // What a reader needs to tell whether the set changed since it read it:
    // a number that names this set (a copy keeps it) and the count of its
    // changes.
    quint64 serial() const { return m_serial; }
    quint64 changeCount() const { return m_changes; }

    // The facts of a record as a set keeps them for it.
    static Facts factsOf(const CannedRecord& record);

    const CannedRecords& records() const { return m_records; }
    bool isEmpty() const { return m_records.isEmpty(); }
    qsizetype size() const { return m_records.size(); }
    bool contains(const QString& id) const { return m_records.contains(id); }
    // The record of id; an empty record when there is none.
    CannedRecord value(const QString& id) const { return m_records.value(id); }
    // The record of id, or nullptr; valid until the set changes.
    const CannedRecord* find(const QString& id) const;
    // False for a response kept out of the tables of words (see above).
    bool isListed(const QString& id) const;
    // The used slots kept out of the tables of words, in ascending order.
    const std::set<int>& unlistedSlots() const { return m_unlisted; }
    // The heap of the index (the words with their places, each response's
    // list of its words, the lists of the category terms), from the sizes
    // of its containers; and the heap of the texts it reads, which bounds it.
    std::size_t wordTableBytes() const { return m_words.heapBytes() + m_listBytes + m_shortTerms.heapBytes(); }
    std::size_t textBytes() const { return m_textBytes; }

    // Adds the response or replaces the one of the same id.
    void insert(const QString& id, const CannedRecord& record);
    void remove(const QString& id);
    void clear();

    // The responses by slot: every slot below slotCount() that isUsed() holds
    // one response, its id, record, text and category path.
    int slotCount() const { return static_cast<int>(m_entries.size()); }
    bool isUsed(int slot) const { return m_entries.at(static_cast<size_t>(slot)).used; }
    const QString& id(int slot) const { return m_table->at(static_cast<size_t>(slot)).id; }
    const CannedRecord& record(int slot) const { return m_table->at(static_cast<size_t>(slot)).record; }
    const QString& text(int slot) const { return m_entries.at(static_cast<size_t>(slot)).text; }
    const QString& categoryPath(int slot) const { return m_entries.at(static_cast<size_t>(slot)).categoryPath; }
    // The order of lower-cased text, then id, as it is now: the used slots
    // by rank, and each slot's rank (-1 for a slot without a response).
    // Worked out again at the first call after a change; like the table, a
    // ranking handed out never changes.
    struct Ranking {
        std::vector<int> byRank;
        std::vector<int> ranks;
    };
    std::shared_ptr<const Ranking> ranking() const;
    // The slots' ids and records as they are now; the set never
    // changes a table it has handed out.
    std::shared_ptr<const Table> table() const;
    // The order of the panel that shows every response, kept at each
    // change: by category path, then lower-cased text, then id. The used
    // slot at place (below size()) in it, and the number of responses of
    // each category path ("" for none), the paths in the same order.
    int slotInOrder(size_t place) const { return m_order.at(place); }
    const QMap<QString, qsizetype>& pathCounts() const { return m_responsesOfPath; }

    // The distinct words, each held at placeOf() of the slots and roles
    // that hold it.
    const CannedWords& words() const { return m_words; }
    // The words of a used slot, each as its number << 3 | its role, in the
    // order of its facts' lists: text words, first word, keyword words,
    // category parts, keywords. Empty for an unlisted slot.
    std::span<const quint32> wordsOf(int slot) const
    {
        const std::vector<quint32>& words = m_entries.at(static_cast<size_t>(slot)).words;
        return {words.data(), words.size()};
    }
    // The slots that hold the word in role (each once for a role that
    // isOnce()), and how many there are.
    size_t holdersIn(int word, Role role) const;
    // The used slots that do not hold the word in a role that isOnce(): a
    // word held by most responses costs what it misses, not what it holds.
    // Worked out again at the first call after a change.
    const std::vector<int>& missing(int word, Role role) const;

    // A category term, given as its lower-cased parts: exactly the responses
    // whose lower-cased path begins with those parts.
    const std::vector<int>* categoryCandidates(const QStringList& lowerParts) const;

    // The counts and best rows of the text terms of one or two units, over
    // the listed responses; and a stale list filled again from a search of
    // the set as it is (the lists are a cache of the set's own: a search
    // may fill one).
    const CannedShortTerms& shortTerms() const { return m_shortTerms; }
    void refillShortTerm(int term, bool boosted, std::vector<CannedShortTerms::Held> best) const
    {
        m_shortTerms.refill(term, boosted, std::move(best));
    }

private:
    struct Entry {
        bool used = false;
        // Shared with the record's field.
        QString text;
        // The path of the parts, joined again with ":" (the record's field
        // when it had no empty part).
        QString categoryPath;
        // wordsOf().
        std::vector<quint32> words;
    };

    void fill(int slot, const QString& id, const CannedRecord& record);
    void empty(int slot);
    void renumberWords();
    // Whether the index takes more than its bound allows.
    bool isPastBound() const;
    Table& ownTable();
    void rank() const;
    bool goesBefore(int a, int b) const;
    // The ranking's order of two used slots.
    bool textBefore(int a, int b) const;
    static quint64 nextSerial();

    CannedRecords m_records;
    QHash<QString, int> m_slotOfId;
    std::vector<Entry> m_entries;
    std::vector<int> m_freeSlots;
    // By the lower-cased leading parts of a path: the slots under it.
    QHash<QString, std::vector<int>> m_slotsOfCategory;
    mutable std::shared_ptr<Table> m_table;
    mutable std::shared_ptr<const Ranking> m_ranking;
    mutable bool m_ranked = false;
    quint64 m_changes = 0;
    quint64 m_serial;
    OrderedSlots m_order;
    QMap<QString, qsizetype> m_responsesOfPath;
    CannedWords m_words;
    // The missing() lists and holdersIn() counts of long lists worked out
    // since the last change, by word and role.
    mutable QHash<quint64, std::vector<int>> m_missing;
    mutable QHash<quint64, size_t> m_holdersIn;
    mutable quint64 m_missingAt = 0;
    std::set<int> m_unlisted;
    mutable CannedShortTerms m_shortTerms;
    // The heap of the responses' word lists and the category lists.
    std::size_t m_listBytes = 0;
    std::size_t m_textBytes = 0;
};

}  // namespace KvoTovani
