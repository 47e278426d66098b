// Value texts of an XDG Desktop Entry file (the login item's autostart file).
//
// desktopEntryString escapes a value of type string: backslash, newline, tab,
// carriage return, and a leading blank. desktopEntryExec builds the whole
// value of an Exec key from an argument vector: every argument is put in
// double quotes with '"', '`', '$' and '\' escaped by a backslash, '%' is
// doubled (it would start a field code), and the string escapes are applied
// on top, so a reader that unescapes the value and splits it by the shell
// rules gets the vector back unchanged. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace QtUtils {

QString desktopEntryString(const QString& value);
QString desktopEntryExec(const QStringList& argv);

}  // namespace QtUtils
