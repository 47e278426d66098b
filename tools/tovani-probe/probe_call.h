// Calls a slot of an object by its name and a list of JSON arguments, the
// way the probe's "call" command does.
//
// The slot is chosen by name and number of arguments; among overloads of the
// same count, the first whose parameters all convert is taken. Conversions:
// a whole number to int (within its range) or long long, a string to
// QString, true/false to bool, an object of strings to
// QMap<QString,QString>. Any other parameter type does not convert.
//
// GUI thread (the object's); the call is direct, so the slot has returned
// when this does. Throws nothing; failures come back as text.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace TovaniProbe {

// The empty text when the slot ran, else why it did not.
QString callSlot(QObject* target, const QString& name, const QJsonArray& args);

}  // namespace TovaniProbe
