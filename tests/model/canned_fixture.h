// The canned responses the query tests search: ties in lower-cased text,
// records without a category or text, a category that only begins like
// another, non-ASCII words and a text ending in a non-word character.
#pragma once

#include "model/tovani_canned_records.h"
#include "model/tovani_canned_set.h"

#include <QtCore/QString>

namespace canned_test {

inline KvoTovani::CannedRecord record(const QString& text, const QString& category, const QString& keyword)
{
    KvoTovani::CannedRecord r;
    if (!text.isNull())
        r[QStringLiteral("text")] = text;
    if (!category.isNull())
        r[QStringLiteral("category")] = category;
    if (!keyword.isNull())
        r[QStringLiteral("keyword")] = keyword;
    return r;
}

inline KvoTovani::CannedSet fixture()
{
    KvoTovani::CannedRecords records;
    records[QStringLiteral("a1")] =
        record(QStringLiteral("Our price list"), QStringLiteral("sales:intro"), QStringLiteral("price;benefit"));
    records[QStringLiteral("a2")] = record(QStringLiteral("Our Price List"), QString(), QString());
    records[QStringLiteral("b")] = record(QStringLiteral("Prices went up"), QStringLiteral("sales"), QString());
    records[QStringLiteral("c")] = record(QStringLiteral("Müller Straße"), QStringLiteral("support:general"),
                                          QStringLiteral("hello world;greeting"));
    records[QStringLiteral("d")] = record(QStringLiteral("Hello, world!"), QStringLiteral("salesforce"), QString());
    records[QStringLiteral("e")] = record(QString(), QStringLiteral(":::"), QStringLiteral(";;"));
    return KvoTovani::CannedSet(records);
}

}  // namespace canned_test
