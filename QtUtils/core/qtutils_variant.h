// Nested Qt containers wrapped into QVariant values and back, so structured
// replies travel through signals and show in the object inspector.
//
// QtUtils_makeQVariant: a QMap<QString, T> becomes a QVariantMap with the same
// keys, a QList<T> or QSet<T> a QVariantList in iteration order; each element
// is wrapped the same way when it is itself such a container, else by
// QVariant::fromValue.
// QtUtils_unmakeQVariant is the inverse: a map target receives every entry of
// the variant's map under its key (entries missing from the variant stay), a
// list or set target is replaced by the variant's elements, a leaf is the
// variant's value converted to its type.
//
// Pure; any thread. Nothing throws except allocation failures; a variant of
// another shape converts to empty containers and default values.
#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

template <typename T>
QVariant QtUtils_makeQVariant(const T& value);
template <typename T>
QVariant QtUtils_makeQVariant(const QMap<QString, T>& map);
template <typename T>
QVariant QtUtils_makeQVariant(const QList<T>& list);
template <typename T>
QVariant QtUtils_makeQVariant(const QSet<T>& set);

template <typename T>
void QtUtils_unmakeQVariant(T& target, const QVariant& value);
template <typename T>
void QtUtils_unmakeQVariant(QMap<QString, T>& target, const QVariant& value);
template <typename T>
void QtUtils_unmakeQVariant(QList<T>& target, const QVariant& value);
template <typename T>
void QtUtils_unmakeQVariant(QSet<T>& target, const QVariant& value);

template <typename T>
QVariant QtUtils_makeQVariant(const T& value)
{
    return QVariant::fromValue(value);
}

template <typename T>
QVariant QtUtils_makeQVariant(const QMap<QString, T>& map)
{
    QVariantMap out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out.insert(it.key(), QtUtils_makeQVariant(it.value()));
    return out;
}

namespace QtUtils::detail {

// Lists and sets share one wrapped form, so they share the code that makes
// and reads it.
template <typename Sequence>
QVariant makeVariantList(const Sequence& elements)
{
    QVariantList out;
    out.reserve(elements.size());
    for (const auto& element : elements)
        out.append(QtUtils_makeQVariant(element));
    return out;
}

template <typename Sequence>
void unmakeVariantList(Sequence& target, const QVariant& value)
{
    target.clear();
    for (const QVariant& item : value.toList()) {
        typename Sequence::value_type element{};
        QtUtils_unmakeQVariant(element, item);
        target.insert(target.cend(), element);
    }
}

}  // namespace QtUtils::detail

template <typename T>
QVariant QtUtils_makeQVariant(const QList<T>& list)
{
    return QtUtils::detail::makeVariantList(list);
}

template <typename T>
QVariant QtUtils_makeQVariant(const QSet<T>& set)
{
    return QtUtils::detail::makeVariantList(set);
}

template <typename T>
void QtUtils_unmakeQVariant(T& target, const QVariant& value)
{
    target = value.value<T>();
}

template <typename T>
void QtUtils_unmakeQVariant(QMap<QString, T>& target, const QVariant& value)
{
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        T element{};
        QtUtils_unmakeQVariant(element, it.value());
        target.insert(it.key(), element);
    }
}

template <typename T>
void QtUtils_unmakeQVariant(QList<T>& target, const QVariant& value)
{
    QtUtils::detail::unmakeVariantList(target, value);
}

template <typename T>
void QtUtils_unmakeQVariant(QSet<T>& target, const QVariant& value)
{
    QtUtils::detail::unmakeVariantList(target, value);
}
