#include "model/tovani_reply.h"

#include "core/qtutils_variant.h"
#include "model/tovani_connection_state.h"

#include <QtCore/QDebug>
#include <QtCore/QVariant>

namespace KvoTovani {
namespace {

const QString replyEnd = QStringLiteral("!reply-end");

enum class Shape { MapList, TextAndMap, Map, Unknown };

Shape shapeOf(const QString& type)
{
    if (type == QLatin1String("?chat-history-from-to") || type == QLatin1String("?chat-text"))
        return Shape::MapList;
    if (type == QLatin1String("?chat-html4") || type == QLatin1String("?chat-plain"))
        return Shape::TextAndMap;
    if (type == QLatin1String("?chat-meta"))
        return Shape::Map;
    return Shape::Unknown;
}

bool atReplyEnd(LineCursor cursor, LineCursor end)
{
    return cursor != end && *cursor == replyEnd;
}

// A first line and one map. A first line "!reply-end" is the text only when
// the map after it is closed by "!reply-end" too; otherwise it ends an empty
// body, which delivers nothing.
QVariant readTextAndMap(LineCursor& cursor, LineCursor end, bool& ended)
{
    QString text;
    if (!get_line(text, cursor, end))
        return {};
    LineMap map;
    LineCursor afterMap = cursor;
    get_map(map, afterMap, end);
    if (text == replyEnd && !atReplyEnd(afterMap, end)) {
        ended = true;
        return {};
    }
    cursor = afterMap;
    map.insert(QStringLiteral("__text__"), text);
    return QtUtils_makeQVariant(map);
}

// Reads the body by its shape and leaves the cursor after it; `ended` tells
// whether its "!reply-end" was consumed with it (an empty body).
QVariant readBody(Shape shape, LineCursor& cursor, LineCursor end, bool& ended)
{
    ended = false;
    if (shape != Shape::TextAndMap && atReplyEnd(cursor, end)) {
        ++cursor;
        ended = true;
        // A type the console does not read delivers nothing, empty or not.
        if (shape == Shape::Unknown)
            return {};
        return shape == Shape::MapList ? QtUtils_makeQVariant(LineMapList()) : QtUtils_makeQVariant(LineMap());
    }
    switch (shape) {
    case Shape::MapList: {
        LineMapList list;
        get_maplist(list, cursor, end);
        return QtUtils_makeQVariant(list);
    }
    case Shape::TextAndMap:
        return readTextAndMap(cursor, end, ended);
    case Shape::Map: {
        LineMap map;
        get_map(map, cursor, end);
        return QtUtils_makeQVariant(map);
    }
    case Shape::Unknown:
        break;
    }
    return {};
}

// Consumes lines up to and including "!reply-end" or to the end of the batch.
void skipToReplyEnd(const QString& id, bool logDropped, LineCursor& cursor, LineCursor end)
{
    QString line;
    while (get_line(line, cursor, end)) {
        if (line == replyEnd)
            return;
        if (logDropped)
            qDebug() << "Reply" << id << "dropped a line after its body:" << line;
    }
}

}  // namespace

void handleReplyError(ConnectionState& state, LineCursor& cursor, LineCursor end)
{
    QString id;
    QString text;
    if (!get_line(id, cursor, end) || !get_line(text, cursor, end))
        return;
    if (const QPointer<Request> request = state.requests.take(id))
        request->emitError(text);
}

void handleReplyBegin(ConnectionState& state, LineCursor& cursor, LineCursor end)
{
    QString id;
    if (!get_line(id, cursor, end))
        return;
    const Shape shape = shapeOf(state.requestType(id));
    bool ended = false;
    const QVariant value = readBody(shape, cursor, end, ended);
    if (!ended)
        skipToReplyEnd(id, shape != Shape::Unknown, cursor, end);
    const QPointer<Request> request = state.requests.take(id);
    if (request && value.isValid())
        request->emitData(value);
}

}  // namespace KvoTovani
