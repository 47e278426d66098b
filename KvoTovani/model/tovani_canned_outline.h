// KvoTovani::CannedOutline: the lines the canned responses panel shows for
// one query over a canned set, in order: the responses grouped by category
// path (groups in ascending path order, the group without a category
// first), each group with a category opened by a header line, the
// responses of a group in the query's order.
//
// The outline holds what a line needs to be drawn later: a line keeps the
// id and a copy of the record as the set held them when the outline was
// made (records share their data with the set), so a panel makes the
// widgets of only the lines it shows, when it shows them, and tells which
// lines a change of the set touched by comparing records.
//
// A query without terms shows every response: an outline of one follows a
// few changes of the set line by line (follow), told by the set's journal
// which responses changed and searching nothing, so that a colleague's
// change costs its own lines, not a search, a sort and a grouping of every
// response.
//
// A value type; made on the GUI thread (like the search). Nothing throws
// but std::bad_alloc.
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
        // The response's lower-cased text, by which a group is ordered.
        QString lower;
        // Left to the view that draws the line: its width, -1 until
        // measured.
        mutable int width = -1;
    };

    CannedOutline() = default;
    // The lines of the query (sorted by score unless it says otherwise);
    // canned nullptr stands for a connection without a model.
    CannedOutline(const CannedSet* canned, const QString& query);

    const CannedSearch& search() const { return m_search; }
    const std::vector<Line>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.empty(); }

    // Brings the lines up to canned's responses when the query has no
    // terms, canned is the set the outline was made from (or a copy) and at
    // most maxFollowed changes came since the outline was made or last
    // followed them; false, the outline as it was, otherwise.
    bool follow(const CannedSet* canned);
    static constexpr size_t maxFollowed = 64;

private:
    void removeResponse(const QString& id);
    void insertResponse(const QString& id, const CannedRecord& record);

    CannedSearch m_search;
    std::vector<Line> m_lines;
    // Whether follow() may bring the lines up to date, from which set and
    // after how many of its changes.
    bool m_canFollow = false;
    quint64 m_serial = 0;
    quint64 m_seen = 0;
};

}  // namespace KvoTovani
