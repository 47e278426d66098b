// KvoTovani::CannedSet: the canned responses of one connection by id, with
// what the search reads of each response split out once and an index that
// tells a search which responses a term can match.
//
// The connection model owns one per connection and changes it only through
// insert, remove and clear, which keep the index with the records: a change
// re-reads the one response it touches, never the whole set. The set keeps
// each distinct word, keyword and category part once, with the responses
// that hold it in each place the rules read: a term is compared with each
// distinct word, not with each response, and its points are handed to the
// responses of the words that score. The text index is a candidate filter
// for what words cannot answer (a term that stands across words). It keeps
// too the order in which a panel shows every response, so that a panel
// reads the few it shows instead of sorting them all.
//
// The tables of words are bounded in bytes (ProtocolLimits::cannedWordBytes,
// as wordTableBytes() counts them): a response whose words would take them
// past it is kept unlisted, without its words in the tables or in its facts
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
#include "model/tovani_holder_list.h"
#include "model/tovani_ordered_slots.h"
#include "model/tovani_text_index.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <array>
#include <cstddef>
#include <memory>
#include <set>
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
        QString lowerText;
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

    // One distinct word, keyword or category part, compared as it is.
    struct Word {
        QString text;
        QString lower;
        // An entry's record of its place in these lists is the place's
        // number among its words (wordsOf).
        std::array<HolderList, roleCount> holders;
        int uses = 0;
        // The used slots that do not hold the word, by role, and the change
        // count (plus one) they were worked out at.
        mutable std::array<std::vector<int>, roleCount> missing;
        mutable std::array<quint64, roleCount> missingAt{};
    };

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
    // The bytes of the tables of words as the bound counts them.
    std::size_t wordTableBytes() const { return m_wordBytes; }

    // Adds the response or replaces the one of the same id.
    void insert(const QString& id, const CannedRecord& record);
    void remove(const QString& id);
    void clear();

    // The responses by slot: every slot below slotCount() that isUsed() holds
    // one response, its id, record and facts (of an unlisted one, without
    // its word lists: factsOf(record) has them).
    int slotCount() const { return static_cast<int>(m_entries.size()); }
    bool isUsed(int slot) const { return m_entries.at(static_cast<size_t>(slot)).used; }
    const QString& id(int slot) const { return m_table->at(static_cast<size_t>(slot)).id; }
    const CannedRecord& record(int slot) const { return m_table->at(static_cast<size_t>(slot)).record; }
    const Facts& facts(int slot) const { return m_entries.at(static_cast<size_t>(slot)).facts; }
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

    // The distinct words by number: every number below wordCount() that
    // isWord() names one.
    int wordCount() const { return static_cast<int>(m_words.size()); }
    bool isWord(int word) const { return m_words.at(static_cast<size_t>(word)).uses > 0; }
    const Word& word(int word) const { return m_words.at(static_cast<size_t>(word)); }
    // Words outside which none holds needle (case-insensitively), or
    // nullptr when the needle narrows nothing. Lives until the next call or
    // the next change.
    const std::vector<int>* wordCandidates(QStringView needle) const;
    // The words of a used slot with their places, in the order of its facts'
    // lists: text words, first word, keyword words, category parts,
    // keywords.
    const std::vector<std::pair<int, Role>>& wordsOf(int slot) const
    {
        return m_entries.at(static_cast<size_t>(slot)).words;
    }
    // The used slots that do not hold the word in a role that isOnce(): a
    // word held by most responses costs what it misses, not what it holds.
    // Worked out again at the first call after a change.
    const std::vector<int>& missing(int word, Role role) const;

    // Slots outside which no response can match a term, or nullptr when the
    // term narrows nothing. A list lives until the set changes; one of
    // textCandidates only until its next call.
    // The value occurs (case-insensitively) in the text of every response
    // listed.
    const std::vector<int>* textCandidates(QStringView value) const;
    // A category term, given as its lower-cased parts: exactly the responses
    // whose lower-cased path begins with those parts.
    const std::vector<int>* categoryCandidates(const QStringList& lowerParts) const;

private:
    struct Entry {
        bool used = false;
        Facts facts;
        // The keys of categoryCandidates this response is listed under, and
        // its place in each key's list.
        QStringList categoryKeys;
        std::vector<size_t> categoryPlaces;
        // The words this response is listed under, each with its role, and
        // its place in each word's list.
        std::vector<std::pair<int, Role>> words;
        std::vector<size_t> wordPlaces;
    };

    void fill(int slot, const QString& id, const CannedRecord& record);
    void empty(int slot);
    void addWord(int slot, const QString& text, Role role);
    Table& ownTable();
    void rank() const;
    bool goesBefore(int a, int b) const;
    static quint64 nextSerial();

    CannedRecords m_records;
    QHash<QString, int> m_slotOfId;
    std::vector<Entry> m_entries;
    std::vector<int> m_freeSlots;
    // The responses' texts, for textCandidates.
    TextIndex m_index;
    QHash<QString, HolderList> m_slotsOfCategory;
    mutable std::shared_ptr<Table> m_table;
    mutable std::shared_ptr<const Ranking> m_ranking;
    mutable bool m_ranked = false;
    quint64 m_changes = 0;
    quint64 m_serial;
    OrderedSlots m_order;
    QMap<QString, qsizetype> m_responsesOfPath;
    QHash<QString, int> m_wordOfText;
    std::vector<Word> m_words;
    std::vector<int> m_freeWords;
    TextIndex m_wordIndex;
    std::set<int> m_unlisted;
    std::size_t m_wordBytes = 0;
};

}  // namespace KvoTovani
