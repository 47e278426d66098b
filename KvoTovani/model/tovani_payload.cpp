#include "model/tovani_payload.h"

#include "core/qtutils_strings.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QDebug>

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
    const LineList lines = payloadLines(payload);
    LineCursor cursor = lines.constBegin();
    const LineCursor end = lines.constEnd();
    bool changed = false;
    QString command;
    while (alive() && get_line(command, cursor, end)) {
        if (dispatch(command, cursor, end))
            changed = true;
    }
    return changed;
}

}  // namespace KvoTovani
