// KvoTovani::CannedSet: the canned responses of one connection by id, with
// what the search reads of each response split out once and an index that
// tells a search which responses a term can match.
//
// The connection model owns one per connection and changes it only through
// insert, remove and clear, which keep the index with the records: a change
// re-reads the one response it touches, never the whole set. The index is
// a candidate filter; the search still scores each candidate by its rules.
//
// A value type; GUI thread only (like the model that holds it). Nothing
// throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_text_index.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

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

    CannedSet() = default;
    explicit CannedSet(const CannedRecords& records);

    const CannedRecords& records() const { return m_records; }
    bool isEmpty() const { return m_records.isEmpty(); }
    qsizetype size() const { return m_records.size(); }
    bool contains(const QString& id) const { return m_records.contains(id); }
    // The record of id; an empty record when there is none.
    CannedRecord value(const QString& id) const { return m_records.value(id); }
    // The record of id, or nullptr; valid until the set changes.
    const CannedRecord* find(const QString& id) const;

    // Adds the response or replaces the one of the same id.
    void insert(const QString& id, const CannedRecord& record);
    void remove(const QString& id);
    void clear();

    // The responses by slot: every slot below slotCount() that isUsed() holds
    // one response, its id, record and facts.
    int slotCount() const { return static_cast<int>(m_entries.size()); }
    bool isUsed(int slot) const { return m_entries.at(static_cast<size_t>(slot)).used; }
    const QString& id(int slot) const { return m_entries.at(static_cast<size_t>(slot)).id; }
    const CannedRecord& record(int slot) const { return m_entries.at(static_cast<size_t>(slot)).record; }
    const Facts& facts(int slot) const { return m_entries.at(static_cast<size_t>(slot)).facts; }
    // The place of the response in the order of lower-cased text, then id:
    // a sort compares two numbers instead of two texts. Worked out again at
    // the first call after a change.
    int textRank(int slot) const;

    // Slots outside which no response can match a term, or nullptr when the
    // term narrows nothing. A list lives until the set changes; one of
    // textCandidates or keywordCandidates only until the next call of either.
    // A text term: the value occurs (case-insensitively) in the text, the
    // keywords or the category of every response it can match.
    const std::vector<int>* textCandidates(QStringView value) const;
    // A keyword term: the value occurs in the keyword field.
    const std::vector<int>* keywordCandidates(QStringView value) const;
    // A category term, given as its lower-cased parts: exactly the responses
    // whose lower-cased path begins with those parts.
    const std::vector<int>* categoryCandidates(const QStringList& lowerParts) const;

private:
    struct Entry {
        bool used = false;
        QString id;
        CannedRecord record;
        Facts facts;
        // The keys of categoryCandidates this response is listed under.
        QStringList categoryKeys;
    };

    void fill(int slot, const QString& id, const CannedRecord& record);
    void empty(int slot);

    CannedRecords m_records;
    QHash<QString, int> m_slotOfId;
    std::vector<Entry> m_entries;
    std::vector<int> m_freeSlots;
    TextIndex m_index;
    QHash<QString, std::vector<int>> m_slotsOfCategory;
    mutable std::vector<int> m_rankOfSlot;
    mutable bool m_ranked = false;
};

}  // namespace KvoTovani
