// The text of a chat dump: the whole chat as the server prepared it
// ("?chat-html4" or "?chat-plain"), with its markers filled in.
//
// The server marks each time with "<--!TIMESTAMP[n]!-->" (n decimal Unix
// seconds, case-sensitive) and the place of the chat's information table with
// "<!--BEGIN-->"; "<!--END-->" marks where the table's part ends and is
// dropped. A time marker without digits is no marker and stays as it is.
//
// Pure function over values; GUI thread (the time formats read the default
// locale). Nothing throws but allocation.
#pragma once

#include <QtCore/QString>

namespace KvoTovani {

// `text` with every time marker replaced by smartTodayTimestamp of its time
// in local time (HTML-escaped when `html`), every "<!--END-->" removed and
// every "<!--BEGIN-->" replaced by the table: "<table>TABLE</table><hr>"
// when `html`, else "TABLE\n". The table is inserted last, so what a visitor
// wrote into it is never read as a marker.
QString chatDumpText(const QString& text, const QString& table, bool html);

}  // namespace KvoTovani
