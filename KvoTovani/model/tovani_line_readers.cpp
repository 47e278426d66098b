/*
 * The list and map readers move the cursor only through get_line, so its end check bounds them
 * all, and a caller goes on at the first line not consumed.
 */
#include "model/tovani_line_readers.h"

namespace KvoTovani {

bool get_line(QString& out, LineCursor& cursor, LineCursor end)
{
    if (cursor == end)
        return false;
    out = *cursor;
    ++cursor;
    return true;
}

void get_list(QList<QString>& out, LineCursor& cursor, LineCursor end)
{
    out.clear();
    QString line;
    while (get_line(line, cursor, end) && !line.isEmpty())
        out.append(line);
}

void get_map(LineMap& out, LineCursor& cursor, LineCursor end)
{
    out.clear();
    QString key;
    while (get_line(key, cursor, end) && !key.isEmpty()) {
        QString value;
        if (!get_line(value, cursor, end)) {
            out.insert(key, QString());
            return;
        }
        out.insert(key, value);
    }
}

void get_maplist(LineMapList& out, LineCursor& cursor, LineCursor end)
{
    out.clear();
    QString countLine;
    if (!get_line(countLine, cursor, end))
        return;
    const int count = countLine.toInt();
    // A count of 5 before two maps yields 2; without the end test get_map, which returns empty
    // there, would add three empty maps.
    while (out.size() < count && cursor != end) {
        LineMap map;
        get_map(map, cursor, end);
        out.append(map);
    }
}

}  // namespace KvoTovani
