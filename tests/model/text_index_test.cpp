// The text index names a superset of the entries that can hold a needle, and
// keeps its own size bounded: an entry too long, or one that would take the
// index past its bound of keys, is named for every needle instead of indexed.
#include "model/tovani_text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using KvoTovani::TextIndex;

std::vector<int> named(const TextIndex& index, const char* needle)
{
    const std::vector<int>* found = index.narrowest(0, QString::fromUtf8(needle));
    if (!found)
        return {-1};
    std::vector<int> sorted = *found;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

TEST(TextIndex, NamesOnlyEntriesThatHoldEveryRunOfTheNeedle)
{
    TextIndex index;
    index.insert(0, {{0, QStringLiteral("Order delivered")}});
    index.insert(1, {{0, QStringLiteral("Refund")}});
    EXPECT_EQ(named(index, "DELIV"), std::vector<int>({0}));
    EXPECT_EQ(named(index, "fun"), std::vector<int>({1}));
    EXPECT_EQ(named(index, "zzz"), std::vector<int>());
    index.remove(0);
    EXPECT_EQ(named(index, "deliv"), std::vector<int>());
}

TEST(TextIndex, AnEntryTooLongIsNamedForEveryNeedle)
{
    TextIndex index;
    index.insert(0, {{0, QString(TextIndex::maxEntryUnits + 1, QLatin1Char('a'))}});
    index.insert(1, {{0, QStringLiteral("refund")}});
    EXPECT_EQ(named(index, "zzz"), std::vector<int>({0}));
    EXPECT_EQ(named(index, "fun"), std::vector<int>({0, 1}));
}

TEST(TextIndex, EntriesPastTheBoundOfKeysAreNamedForEveryNeedleUntilThereIsRoom)
{
    // "abc" and "xyz" have six keys each: one, two and three units long.
    TextIndex index(10);
    index.insert(0, {{0, QStringLiteral("abc")}});
    index.insert(1, {{0, QStringLiteral("xyz")}});
    EXPECT_EQ(named(index, "ab"), std::vector<int>({0, 1}));
    EXPECT_EQ(named(index, "q"), std::vector<int>({1}));
    index.remove(0);
    index.insert(1, {{0, QStringLiteral("xyz")}});
    EXPECT_EQ(named(index, "q"), std::vector<int>());
    EXPECT_EQ(named(index, "yz"), std::vector<int>({1}));
}

}  // namespace
