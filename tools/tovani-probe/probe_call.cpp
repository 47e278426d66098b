/*
 * Finds a method through Qt's meta-object data and calls it with arguments converted from JSON.
 * callSlot picks candidates by name and argument count, convertAll turns the JSON into one
 * QVariant per declared parameter, and invoke passes Qt pointers into those variants. The list of
 * variants therefore has to live until the call returns, which callSlot ensures by holding it. If
 * the arguments do not convert, the search goes on to the next overload; a call that fails ends
 * it.
 */
#include "probe_call.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMetaMethod>
#include <QtCore/QVariant>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace TovaniProbe {

namespace {

// The largest whole number a JSON number (a double) holds exactly.
constexpr double maxExactInteger = 9007199254740992.0;

std::optional<long long> wholeNumber(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined. 3.0 gives 3, while 3.5 gives nothing.
    if (std::trunc(number) != number || number < low || number > high)
        return std::nullopt;
    return static_cast<long long>(number);
}

// The variant must hold exactly the parameter's type, since invoke passes on its raw storage and
// nothing converts it later.
std::optional<QVariant> convert(const QJsonValue& value, QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
        if (auto number = wholeNumber(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
            return QVariant(static_cast<int>(*number));
        return std::nullopt;
    case QMetaType::LongLong:
        if (auto number = wholeNumber(value, -maxExactInteger, maxExactInteger))
            return QVariant(static_cast<qlonglong>(*number));
        return std::nullopt;
    case QMetaType::QString:
        if (value.isString())
            return QVariant(value.toString());
        return std::nullopt;
    case QMetaType::Bool:
        if (value.isBool())
            return QVariant(value.toBool());
        return std::nullopt;
    default:
        break;
    }
    // Tested outside the switch because the id of this map type is not a compile-time constant.
    // One member that is not a string refuses the whole object; an empty object gives an empty
    // map.
    if (type == QMetaType::fromType<QMap<QString, QString>>() && value.isObject()) {
        QMap<QString, QString> map;
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            map.insert(it.key(), it.value().toString());
        }
        return QVariant::fromValue(map);
    }
    return std::nullopt;
}

std::optional<QList<QVariant>> convertAll(const QMetaMethod& method, const QJsonArray& args)
{
    QList<QVariant> values;
    // callSlot has already matched the count, so args has an element for every parameter.
    for (int i = 0; i < method.parameterCount(); ++i) {
        std::optional<QVariant> value = convert(args.at(i), method.parameterMetaType(i));
        if (!value)
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

bool invoke(QObject* target, const QMetaMethod& method, const QList<QVariant>& values)
{
    // The names must outlive the call: QGenericArgument keeps bare pointers.
    QList<QByteArray> typeNames;
    for (int i = 0; i < values.size(); ++i)
        typeNames.append(method.parameterTypeName(i));
    // This form of QMetaMethod::invoke takes ten arguments. Places past the real ones stay default
    // constructed, which Qt reads as absent.
    std::array<QGenericArgument, 10> generic{};
    for (int i = 0; i < values.size(); ++i)
        generic[static_cast<size_t>(i)] = QGenericArgument(typeNames[i].constData(), values[i].constData());
    return method.invoke(target, Qt::DirectConnection, generic[0], generic[1], generic[2], generic[3], generic[4],
                         generic[5], generic[6], generic[7], generic[8], generic[9]);
}

}  // namespace

QString callSlot(QObject* target, const QString& name, const QJsonArray& args)
{
    const QMetaObject* meta = target->metaObject();
    bool found = false;
    // Starts at 0 rather than at methodOffset(), so inherited methods can be called too.
    for (int index = 0; index < meta->methodCount(); ++index) {
        const QMetaMethod method = meta->method(index);
        if (method.methodType() == QMetaMethod::Signal || method.methodType() == QMetaMethod::Constructor)
            continue;
        if (QString::fromLatin1(method.name()) != name || method.parameterCount() != args.size())
            continue;
        // Set before the conversion, so that the messages at the end can tell a missing name or
        // count from arguments that fit no overload.
        found = true;
        const std::optional<QList<QVariant>> values = convertAll(method, args);
        if (!values)
            continue;
        if (!invoke(target, method, *values))
            return QStringLiteral("slot %1 could not be called").arg(name);
        return QString();
    }
    if (!found)
        return QStringLiteral("no slot %1 with %2 arguments").arg(name).arg(args.size());
    return QStringLiteral("an argument of %1 does not convert").arg(name);
}

}  // namespace TovaniProbe
