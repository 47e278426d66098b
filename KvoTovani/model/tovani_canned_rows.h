// KvoTovani::CannedRows: the hits of one canned search as the rows of a
// list, put in the query's order (CannedSearch::sort) only as far as rows
// are read. A view reads the first few rows of thousands: each read orders
// up to its row, carrying on where the last read stopped, and any row
// holds what the full order holds there.
//
// When a search keeps every response but a few (Hits::allBut), the
// responses the search did not list all score the base and stand in text
// order in the set's ranking; the listed ones are sorted apart, and the
// two are merged row by row. Listed hits are sorted in growing chunks
// from the front.
//
// Hits that hold only the first rows (Hits::head) answer those; the rows
// past them need the full hits of the same search over the set as it was
// (hasRow(), complete()).
//
// A value type that owns its hits, which keep the responses as they were
// at the search. Reading a row changes the order worked out so far, so a
// const object answers only size() and hasRow(). GUI thread only (like the
// search). Nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

namespace KvoTovani {

class CannedRows {
public:
    CannedRows() = default;
    CannedRows(CannedSearch::Hits hits, CannedSearch::SortBy sortBy);

    size_t size() const { return m_size; }

    // False for a row past the first rows of head hits until complete().
    bool hasRow(size_t row) const;
    const CannedSearch::Hits& hits() const { return m_hits; }
    // The full hits of the search that gave the head hits
    // (CannedSearch::allHits()).
    void complete(CannedSearch::Hits full);

    // The row's response, its slot in the set and its score; row is below
    // size() and hasRow(row).
    int slot(size_t row);
    const QString& id(size_t row);
    const CannedRecord& record(size_t row);
    qint64 score(size_t row);

    // A hit with what the order compares.
    struct Key {
        qint64 score = 0;
        int rank = 0;
        int slot = 0;
    };

private:
    bool isBefore(const Key& a, const Key& b) const;
    Key listedKey(size_t index) const;
    const Key& at(size_t row);
    // Sorts the listed hits at least up to and with index.
    void sortListedTo(size_t index);
    // The rank of the next response the search did not list, or -1 when
    // none is left.
    int nextUnlistedRank();

    CannedSearch::Hits m_hits;
    bool m_byScore = false;
    size_t m_size = 0;
    // The listed hits in order up to m_sorted; after them, once all are
    // keyed, the rest in no order. The first read keys only its chunk.
    std::vector<Key> m_listed;
    size_t m_sorted = 0;
    bool m_allKeyed = false;
    size_t m_listedTaken = 0;
    // allBut: by rank, whether the response is excluded or listed; and the
    // next rank of the walk over the unlisted ones.
    std::vector<bool> m_skipped;
    int m_nextRank = 0;
    // allBut: the rows in order so far (else the sorted listed hits are
    // the rows).
    std::vector<Key> m_rows;
    // Head hits: the rows of the full hits, once complete().
    std::shared_ptr<CannedRows> m_full;
};

}  // namespace KvoTovani
