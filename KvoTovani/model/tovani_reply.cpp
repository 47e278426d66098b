#include "model/tovani_reply.h"

#include "core/qtutils_variant.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_limits.h"

#include <QtCore/QCoreApplication>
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

// Where a body read by its shape met "!reply-end" in the place of a key (a
// map that ends there lacks its closing line, a list lacks its further
// maps); `end` when it did not. Only [cursor, end) is walked, the lines the
// reading by shape took.
LineCursor endMarkerAtKey(Shape shape, LineCursor cursor, LineCursor end)
{
    if (shape == Shape::Unknown)
        return end;
    // The count line of a list and the text line are no keys.
    if (shape != Shape::Map && cursor != end)
        ++cursor;
    bool atKey = true;
    for (; cursor != end; ++cursor) {
        if (!atKey) {
            atKey = true;
            continue;
        }
        if (*cursor == replyEnd)
            return cursor;
        // An empty key line closes a map; the next line is the next map's key.
        atKey = cursor->isEmpty();
    }
    return end;
}

// The log line for a list body that holds fewer maps than its count line
// promised; nothing for a full list or another shape.
void logMissingMaps(const QString& id, Shape shape, LineCursor body, LineCursor end, const QVariant& value)
{
    if (shape != Shape::MapList || body == end)
        return;
    const int promised = body->toInt();
    const qsizetype held = value.toList().size();
    if (held < promised)
        qDebug() << "Reply" << id << "holds" << held << "of the" << promised << "maps it announced";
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

// A history list is kept whole, with every chat indexed, or not at all.
bool historyWithinLimits(const ConnectionState& state, const QString& id, const QVariant& value)
{
    if (state.requestType(id) != QLatin1String("?chat-history-from-to"))
        return true;
    const qsizetype limit = protocolLimits().historyChats;
    if (value.toList().size() <= limit)
        return true;
    limitExceeded(state.m_connectionId, "history chats", QCoreApplication::translate("limits", "chats in the history"),
                  limit);
    return false;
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
    const LineCursor body = cursor;
    bool ended = false;
    QVariant value = readBody(shape, cursor, end, ended);
    if (!ended && !atReplyEnd(cursor, end)) {
        // The body did not end where its shape says: its own end marker is
        // the first one in the place of a key, and no line after that
        // belongs to it.
        const LineCursor marker = endMarkerAtKey(shape, body, cursor);
        if (marker != cursor) {
            qDebug() << "Reply" << id << "ended before its structure did";
            cursor = body;
            value = readBody(shape, cursor, marker, ended);
            cursor = marker;
        }
    }
    if (!ended)
        skipToReplyEnd(id, shape != Shape::Unknown, cursor, end);
    logMissingMaps(id, shape, body, end, value);
    const QPointer<Request> request = state.requests.take(id);
    if (!request || !value.isValid())
        return;
    if (!historyWithinLimits(state, id, value)) {
        request->emitError(QCoreApplication::translate("limits", "More chats than the console keeps"));
        return;
    }
    request->emitData(value);
}

}  // namespace KvoTovani
