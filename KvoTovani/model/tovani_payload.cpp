/*
 * Cuts a payload into text lines and feeds them to a dispatch function, in one go or in parts
 * whose progress PayloadParts holds. Decoding ends before the first command runs: m_start, m_end
 * and m_line remember where it stopped, then m_next marks the next command. The payload is dropped
 * once decoded, the line list once the last command has run.
 */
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
    PayloadParts parts(payload);
    parts.decode(std::numeric_limits<qsizetype>::max());
    return parts.lines();
}

qsizetype PayloadParts::decode(qsizetype bytes)
{
    qsizetype read = 0;
    while (!m_decoded && read < bytes) {
        if (!m_line) {
            const qsizetype lf = m_payload.indexOf('\n', m_start);
            m_end = lf < 0 ? m_size : lf;
            qsizetype length = m_end - m_start;
            if (length > 0 && m_payload.at(m_start + length - 1) == '\r')
                --length;
            m_line.emplace(QByteArrayView(m_payload.constData() + m_start, length));
            // Counts the line ending: "abc" with CR LF adds 2. Even an empty line adds 1, so a
            // payload of bare line breaks still uses up its share.
            read += m_end - m_start - length + 1;
        }
        read += m_line->decode(bytes - read);
        if (!m_line->done())
            break;
        const QString line = m_line->take();
        m_line.reset();
        m_lines.append(line);
        if (m_lines.size() <= maxLoggedPayloadLines) {
            qDebug() << "Received line" << (m_secretNext ? QStringLiteral("********") : QtUtils::cutForLog(line));
            m_secretNext = isSecretDomainKey(line);
        }
        if (m_end >= m_size) {
            m_decoded = true;
            m_payload.clear();
            if (m_lines.size() > maxLoggedPayloadLines)
                qDebug() << "Received lines not logged:" << m_lines.size() - maxLoggedPayloadLines
                         << "more of this payload";
        } else {
            m_start = m_end + 1;
        }
    }
    return read;
}

bool processPayload(const QByteArray& payload, const std::function<bool()>& alive, const CommandDispatch& dispatch)
{
    PayloadParts parts(payload);
    return parts.dispatchPart(std::numeric_limits<qsizetype>::max(), std::numeric_limits<qint64>::max(), alive,
                              dispatch);
}

bool PayloadParts::dispatchPart(qsizetype units, qint64 milliseconds, const std::function<bool()>& alive,
                                const CommandDispatch& dispatch, const CommandReady& ready)
{
    QElapsedTimer clock;
    clock.start();
    if (!alive()) {
        // The decoder reads m_payload in place, so it goes before the bytes do. With m_next at the
        // end, done() holds.
        m_line.reset();
        m_payload.clear();
        m_decoded = true;
        m_next = m_lines.size();
        return false;
    }
    // The lines are decoded first, in parts of their own, so that every
    // command reads all its lines.
    qsizetype read = m_decoded ? 0 : decode(units);
    if (!m_decoded)
        return false;
    const LineCursor begin = m_lines.constBegin();
    LineCursor cursor = begin + m_next;
    const LineCursor end = m_lines.constEnd();
    bool changed = false;
    QString command;
    while (read < units && clock.elapsed() < milliseconds) {
        if (!alive()) {
            cursor = end;
            break;
        }
        const LineCursor from = cursor;
        // Asked before get_line moves the cursor, so a command held back is still unread when
        // m_next is saved.
        if (cursor != end && ready && !ready(m_lines, cursor - begin))
            break;
        if (!get_line(command, cursor, end))
            break;
        if (dispatch(command, cursor, end))
            changed = true;
        for (LineCursor each = from; each != cursor; ++each)
            read += each->size() + 1;
    }
    // Saved as an index before the list is replaced, which ends the life of the iterators. An
    // empty list with m_next 0 still counts as done.
    m_next = cursor - begin;
    if (cursor == end) {
        m_lines = LineList();
        m_next = 0;
    }
    return changed;
}

}  // namespace KvoTovani
