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
// A value type; made on the GUI thread (like the search). Nothing throws
// but std::bad_alloc.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_search.h"

#include <QtCore/QString>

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

    CannedOutline() = default;
    // The lines of the query (sorted by score unless it says otherwise);
    // canned nullptr stands for a connection without a model.
    CannedOutline(const CannedSet* canned, const QString& query);

    const CannedSearch& search() const { return m_search; }
    const std::vector<Line>& lines() const { return m_lines; }
    bool isEmpty() const { return m_lines.empty(); }

private:
    CannedSearch m_search;
    std::vector<Line> m_lines;
};

}  // namespace KvoTovani
