#include "model/tovani_payload.h"

#include "core/qtutils_strings.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

#include <limits>

namespace KvoTovani {

LineList payloadLines(const QByteArray& payload)
{
    LineList lines;
    bool secretNext = false;
    qsizetype start = 0;
    while (true) {
        const qsizetype lf = payload.indexOf('\n', start);
        QByteArray piece = payload.mid(start, lf < 0 ? -1 : lf - start);
        if (piece.endsWith('\r'))
            piece.chop(1);
        const QString line = decodeLine(piece);
        lines.append(line);
        if (lines.size() <= maxLoggedPayloadLines) {
            qDebug() << "Received line" << (secretNext ? QStringLiteral("********") : QtUtils::cutForLog(line));
            secretNext = isSecretDomainKey(line);
        }
        if (lf < 0)
            break;
        start = lf + 1;
    }
    if (lines.size() > maxLoggedPayloadLines)
        qDebug() << "Received lines not logged:" << lines.size() - maxLoggedPayloadLines << "more of this payload";
    return lines;
}

bool processPayload(const QByteArray& payload, const std::function<bool()>& alive, const CommandDispatch& dispatch)
{
    PayloadParts parts(payload);
    return parts.dispatchPart(std::numeric_limits<qsizetype>::max(), std::numeric_limits<qint64>::max(), alive,
                              dispatch);
}

bool PayloadParts::dispatchPart(qsizetype units, qint64 milliseconds, const std::function<bool()>& alive,
                                const CommandDispatch& dispatch)
{
    QElapsedTimer clock;
    clock.start();
    const LineCursor begin = m_lines.constBegin();
    LineCursor cursor = begin + m_next;
    const LineCursor end = m_lines.constEnd();
    bool changed = false;
    qsizetype read = 0;
    QString command;
    while (read < units && clock.elapsed() < milliseconds) {
        if (!alive()) {
            cursor = end;
            break;
        }
        const LineCursor from = cursor;
        if (!get_line(command, cursor, end))
            break;
        if (dispatch(command, cursor, end))
            changed = true;
        for (LineCursor each = from; each != cursor; ++each)
            read += each->size() + 1;
    }
    m_next = cursor - begin;
    return changed;
}

}  // namespace KvoTovani
