// The text work on the server's HTML of one chat line that needs no view:
// the time of a stored line, its rendering and its extractions.
//
// The server marks, inside its HTML, the place of the line's time
// ("<--!TIMESTAMP!-->"), the text proper ("<--!TXTS!-->" ... "<--!TXTE!-->")
// and the part that may become a canned response ("<--!CNS!-->" ...
// "<--!CNE!-->"), all case-sensitive. An extraction must match the whole
// HTML, greedily, so it runs from the first start marker to the last end
// marker; HTML without the pair, or with the pair in the wrong order, gives
// "".
//
// Pure functions over values; GUI thread (the plain-text forms read the HTML
// into a text document). Nothing throws but allocation.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace KvoTovani {

// The time of day alone (short format of the default locale) for a time of
// today, else the short date and time.
QString smartTodayTimestamp(const QDateTime& time);

// The time of a stored line record: "sent" read as signed decimal Unix
// seconds; a missing or unreadable value gives the epoch.
QDateTime chatLineRecordTime(const QMap<QString, QString>& record);

// The HTML with every time marker replaced by smartTodayTimestamp(time);
// the other markers stay.
QString chatLineRender(const QString& html, const QDateTime& time);
// The HTML between the text markers, or "" without them.
QString chatLineExtractHtml(const QString& html);
// The plain text of chatLineExtractHtml, or "".
QString chatLineExtractPlain(const QString& html);
// The plain text between the canned-response markers, or "".
QString chatLineExtractCanned(const QString& html);

}  // namespace KvoTovani
