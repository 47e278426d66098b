// The canned response record as the console reads it: a map of keys to
// texts of which "text", "category" (a path of parts joined with ":") and
// "keyword" (keywords joined with ";") are used; every other key is kept as
// it is by whoever writes the record back.
//
// Pure functions over values; callable from any thread; nothing throws.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace KvoTovani {

using CannedRecord = QMap<QString, QString>;
// The canned responses of one connection by response id.
using CannedRecords = QMap<QString, CannedRecord>;

// The response text; empty when the record has none.
QString cannedText(const CannedRecord& record);

// The category path split at ":" without empty parts. A path with no parts
// left is the single part "", so that every path has at least one part.
QStringList cannedCategory(QString path);
QStringList cannedCategory(const CannedRecord& record);

// The keywords split at ";" without empty parts (possibly none).
QStringList cannedKeywords(QString keywords);
QStringList cannedKeywords(const CannedRecord& record);

}  // namespace KvoTovani
