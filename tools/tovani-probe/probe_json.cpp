/*
 * Writes the probe's output lines and converts Qt values to JSON for them. toJson chooses by the
 * type held in the variant and calls itself for nested maps and lists. textMap and sortedArray
 * handle the containers of texts, and writeLine is the one place here that touches standard
 * output.
 */
#include "probe_json.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace TovaniProbe {

namespace {

std::mutex outputMutex;

QJsonObject textMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

}  // namespace

void writeLine(const QJsonObject& object)
{
    // The text is built before the lock is taken, so other threads wait only for the write and the
    // flush.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    const std::lock_guard<std::mutex> lock(outputMutex);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    // Standard output is usually fully buffered when it is a pipe; without the flush a script
    // could wait for a line that is still in the buffer.
    std::fflush(stdout);
}

QJsonArray sortedArray(const QSet<QString>& set)
{
    // A QSet has no fixed order, so sorting is what makes the output repeatable.
    QStringList items(set.cbegin(), set.cend());
    std::sort(items.begin(), items.end());
    return QJsonArray::fromStringList(items);
}

QJsonValue toJson(const QVariant& value)
{
    const QMetaType type = value.metaType();
    switch (type.id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // QJsonValue has no unsigned 64-bit form, so these go in as doubles.
        return static_cast<double>(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        // Whole seconds only; the milliseconds are lost. An invalid time becomes null, so it
        // cannot be mistaken for a real one.
        return time.isValid() ? QJsonValue(time.toSecsSinceEpoch()) : QJsonValue();
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(toJson(item));
        return array;
    }
    default:
        break;
    }
    // Enumerations and the container types below get their type ids at run time, so they cannot be
    // case labels and are compared here. An enumeration is printed as its number.
    if (type.flags().testFlag(QMetaType::IsEnumeration))
        return value.toLongLong();
    if (type == QMetaType::fromType<QMap<QString, QString>>())
        return textMap(value.value<QMap<QString, QString>>());
    if (type == QMetaType::fromType<QSet<QString>>())
        return sortedArray(value.value<QSet<QString>>());
    if (type == QMetaType::fromType<QList<QMap<QString, QString>>>()) {
        QJsonArray array;
        for (const auto& map : value.value<QList<QMap<QString, QString>>>())
            array.append(textMap(map));
        return array;
    }
    // Types not handled above become null, which keeps the later arguments of a signal or hook at
    // their positions.
    return QJsonValue();
}

}  // namespace TovaniProbe
