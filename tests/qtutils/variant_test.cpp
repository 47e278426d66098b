// Nested containers through QVariant and back.
#include "core/qtutils_model.h"
#include "core/qtutils_variant.h"

#include <QRect>

#include <gtest/gtest.h>

namespace {

using StringMap = QMap<QString, QString>;

template <typename T>
void expect_round_trip(const T& value)
{
    T back{};
    QtUtils_unmakeQVariant(back, QtUtils_makeQVariant(value));
    EXPECT_EQ(back, value);
}

TEST(Variant, NestedContainersRoundTrip)
{
    const StringMap flat{{"a", "x"}, {"b", ""}, {"", "empty key"}};
    expect_round_trip(flat);
    expect_round_trip(QMap<QString, StringMap>{{"one", flat}, {"two", {}}});
    expect_round_trip(QList<StringMap>{flat, {}, {{"k", "v"}}});
    expect_round_trip(QMap<QString, QList<StringMap>>{{"rows", {flat, flat}}, {"none", {}}});
    expect_round_trip(QSet<QString>{"a", "b", ""});
    expect_round_trip(QList<QString>{"b", "a", "b"});
    expect_round_trip(QMap<QString, QList<QString>>{{"l", {"1", "2"}}});
    expect_round_trip(QMap<QString, QSet<QString>>{{"s", {"1", "2"}}, {"e", {}}});
    expect_round_trip(QList<int>{3, -1, 0});
    expect_round_trip(QList<QRect>{QRect(1, 2, 3, 4), QRect()});
    expect_round_trip(QList<QList<QRect>>{{QRect(0, 0, 5, 5)}, {}});
    expect_round_trip(QString("plain"));
}

TEST(Variant, ShapeIsMapsAndListsOfVariants)
{
    const QVariant wrapped =
        QtUtils_makeQVariant(QMap<QString, QList<StringMap>>{{"rows", {{{"id", "7"}}, {{"id", "8"}}}}});
    ASSERT_EQ(wrapped.typeId(), QMetaType::QVariantMap);
    const QVariant rows = wrapped.toMap().value("rows");
    ASSERT_EQ(rows.typeId(), QMetaType::QVariantList);
    ASSERT_EQ(rows.toList().size(), 2);
    EXPECT_EQ(rows.toList().at(1).typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(rows.toList().at(1).toMap().value("id"), QVariant(QString("8")));

    const QVariant ints = QtUtils_makeQVariant(QList<int>{4, 5});
    EXPECT_EQ(ints.toList().at(0).typeId(), QMetaType::Int);
}

TEST(Variant, MapTargetKeepsEntriesTheVariantLacks)
{
    StringMap target{{"kept", "1"}, {"over", "old"}};
    QtUtils_unmakeQVariant(target, QtUtils_makeQVariant(StringMap{{"over", "new"}, {"added", "2"}}));
    EXPECT_EQ(target, (StringMap{{"kept", "1"}, {"over", "new"}, {"added", "2"}}));
}

TEST(Variant, SortedSet)
{
    EXPECT_EQ(QtUtils::sorted(QSet<QString>{"b", "C", "a", ""}), (QList<QString>{"", "C", "a", "b"}));
    EXPECT_TRUE(QtUtils::sorted(QSet<QString>{}).isEmpty());
}

}  // namespace
