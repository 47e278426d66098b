// Readers of command arguments from the decoded lines of one received batch.
//
// A reader takes lines at the cursor and advances it past what it consumed;
// it never reads past `end`. A batch is complete in itself, so an argument
// that runs into the end is taken as far as it goes: none of these fails or
// throws on short input. Values only: safe on any thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace KvoTovani {

using LineList = QList<QString>;
using LineCursor = LineList::const_iterator;
using LineMap = QMap<QString, QString>;
using LineMapList = QList<LineMap>;

// One line, empty or not; false (output untouched) at the end.
bool get_line(QString& out, LineCursor& cursor, LineCursor end);

// Lines up to an empty line, which is consumed and not kept, or to the end.
void get_list(QList<QString>& out, LineCursor& cursor, LineCursor end);

// Key and value lines up to an empty key line (consumed) or the end. A key
// with the end right after it gets an empty value; a repeated key keeps the
// last value.
void get_map(LineMap& out, LineCursor& cursor, LineCursor end);

// A decimal count line, then up to that many maps (fewer when the end comes
// first). A count that is not a number, or not positive, reads no map.
void get_maplist(LineMapList& out, LineCursor& cursor, LineCursor end);

}  // namespace KvoTovani
