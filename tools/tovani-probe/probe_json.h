// The probe's output: one JSON object per line on standard output, and the
// conversion of Qt values into the argument forms scripts read.
//
// Argument forms: integers of any width as numbers, texts as strings, bool as
// true/false, QDateTime as seconds since 1970 (null when invalid), a map of
// texts (QMap<QString,QString> or QVariantMap) as an object, lists as arrays
// in their order and sets of texts as sorted arrays. A value of any other
// type becomes null.
//
// writeLine serialises whole lines under a lock, so lines from different
// threads never interleave; toJson is pure. Neither throws but allocation.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace TovaniProbe {

void writeLine(const QJsonObject& object);

QJsonValue toJson(const QVariant& value);
QJsonArray sortedArray(const QSet<QString>& set);

}  // namespace TovaniProbe
