// Runtime log lines routed to Qt's debug output.
//
// bruk_qDebug() installs the runtime's all-lines callback (every channel):
// each finished line becomes one debug-level message, passed to Qt as data,
// so a "%" in a line is text, never a directive. Qt hands it to the installed
// message handler, else prints it to standard error. Call once at start-up,
// before the runtime starts; the callback stays for the life of the process.
// The callback runs on whichever thread logs (qDebug is thread-safe) and
// throws nothing.
#pragma once

namespace QtUtils {

void bruk_qDebug();

}  // namespace QtUtils
