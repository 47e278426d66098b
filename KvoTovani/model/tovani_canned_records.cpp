/*
 * Reads fields of a canned record; the record overloads pass their raw field to the string
 * overloads, so both split alike.
 */
#include "model/tovani_canned_records.h"

namespace KvoTovani {

QString cannedText(const CannedRecord& record)
{
    return record.value(QStringLiteral("text"));
}

QStringList cannedCategory(QString path)
{
    // Parts are not trimmed: "sales:: intro" gives "sales" and " intro".
    QStringList parts = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        parts << QString();
    return parts;
}

QStringList cannedCategory(const CannedRecord& record)
{
    return cannedCategory(record.value(QStringLiteral("category")));
}

QStringList cannedKeywords(QString keywords)
{
    // A keyword of only spaces is not empty, so it stays.
    return keywords.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QStringList cannedKeywords(const CannedRecord& record)
{
    return cannedKeywords(record.value(QStringLiteral("keyword")));
}

}  // namespace KvoTovani
