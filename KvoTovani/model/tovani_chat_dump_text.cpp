/*
 * Builds the finished dump in two stages: time markers are replaced while the text is copied left
 * to right into a new string, then the table markers are handled in that string.
 */
#include "model/tovani_chat_dump_text.h"

#include "model/tovani_chat_line_text.h"

#include <QtCore/QDateTime>
#include <QtCore5Compat/QRegExp>

namespace KvoTovani {

QString chatDumpText(const QString& text, const QString& table, bool html)
{
    QRegExp marker(QStringLiteral("<--!TIMESTAMP\\[([0-9]+)\\]!-->"), Qt::CaseSensitive, QRegExp::RegExp);
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (int at = marker.indexIn(text, 0); at != -1; at = marker.indexIn(text, static_cast<int>(from))) {
        out += QStringView(text).mid(from, at - from);
        // Digits beyond 64 bits convert to 0, the epoch.
        const QString time = smartTodayTimestamp(QDateTime::fromSecsSinceEpoch(marker.cap(1).toLongLong()));
        out += html ? time.toHtmlEscaped() : time;
        from = at + marker.matchedLength();
    }
    // With no marker found, from is still 0 and this copies the whole text.
    out += QStringView(text).mid(from);

    // Done before the table goes in, so an END marker inside the table survives.
    out.remove(QStringLiteral("<!--END-->"));
    const QString filled =
        html ? QStringLiteral("<table>") + table + QStringLiteral("</table><hr>") : table + QLatin1Char('\n');
    return out.replace(QStringLiteral("<!--BEGIN-->"), filled);
}

}  // namespace KvoTovani
