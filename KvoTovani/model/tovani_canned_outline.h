// KvoTovani::CannedOutline: the lines the canned responses panel shows for
// one query over a canned set, in order: the responses grouped by category
// path (groups in ascending path order, the group without a category
// first), each group with a category opened by a header line, the
// responses of a group in the query's order.
//
// The outline is the groups (a path and a count of responses each) and
// hands out one line at a time, so a panel makes what it needs of only the
// lines it shows, when it shows them, and tells which lines a change of
// the set touched by comparing their records.
//
// A query without terms shows every response in the order the set keeps
// (CannedSet::slotInOrder): such an outline holds no line of its own, only
// the groups, and its lines are read from the set, so making it costs the
// categories, not the responses. It reads what the set holds now, and only
// while the set has not changed since (canRead). An outline of a query with
// terms keeps its hits' lines as the search found them (a search reads
// every response anyway) and can always be read.
//
// A value type; made and read on the GUI thread (like the search and the
// set). Nothing throws but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <vector>

namespace KvoTovani {

class CannedSet;

class CannedOutline {
public:
    struct Line {
        // A header line shows the category path `path`; a response line the
        // response `id` of the group `path` ("" for no category).
        bool isHeader = false;
        // A header that follows lines of another group stands apart.
        bool gapBefore = false;
        QString path;
        QString id;
        CannedRecord record;
    };

    // The lines of one category path: a header (unless the path is "") and
    // then `responses` response lines.
    struct Group {
        QString path;
        size_t firstLine = 0;
        size_t responses = 0;
        // Where its responses begin in the set's order or the kept hits.
        size_t firstResponse = 0;

        bool hasHeader() const { return !path.isEmpty(); }
        size_t lineCount() const { return responses + (hasHeader() ? 1 : 0); }
    };

    CannedOutline() = default;
    // The lines of the query (sorted by score unless it says otherwise);
    // canned nullptr stands for a connection without a model.
    CannedOutline(const CannedSet* canned, const QString& query);

    const CannedSearch& search() const { return m_search; }
    const std::vector<Group>& groups() const { return m_groups; }
    size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // True when line() may be called with canned as the connection's set is
    // now: always for the kept hits of a query with terms; for every
    // response, only while canned is the set the outline was made from,
    // unchanged since.
    bool canRead(const CannedSet* canned) const;
    // The line at `at` (below size()), while canRead holds.
    Line line(size_t at) const;
    // The number of the group that holds the line at `at` (below size()).
    size_t groupOf(size_t at) const;

private:
    CannedSearch m_search;
    std::vector<Group> m_groups;
    size_t m_size = 0;
    // Every response: the set the lines are read from, which set it is and
    // after how many of its changes.
    const CannedSet* m_canned = nullptr;
    quint64 m_serial = 0;
    quint64 m_seen = 0;
    // A query with terms: its hits' response lines, group after group.
    std::vector<Line> m_hits;
};

}  // namespace KvoTovani
