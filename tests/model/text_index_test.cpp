// The text index names a superset of the entries that can hold a needle, and
// keeps its own size bounded: an entry too long, or one that would take the
// index past its bound of keys, is named for every needle instead of indexed.
#include "model/tovani_text_index.h"
#include "random_entries.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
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

// Entries of two fields come, go and come back over few letters, so that
// many share each run and leaving entries move others in the runs' lists;
// after every step each needle names the entries that hold one of its runs
// in the field, and those never indexed: a superset of the entries that
// hold the needle as Qt finds it.
TEST(TextIndex, NamesTheHoldersOfARunOfTheNeedleAsEntriesComeAndGo)
{
    using Texts = std::vector<std::pair<int, QString>>;
    model_test::RandomEntries random({"a", "b", "c", "A", "B", "ab", " ", "\u00C9", "\U0001F600", "\u0130"}, 11);
    // The last piece is not indexable: one entry in thirty may have it.
    const qsizetype indexable = random.pieceCount() - 1;
    const auto entryText = [&] {
        return std::pair<int, QString>(random.below(2),
                                       random.text(8, random.below(30) == 0 ? indexable + 1 : indexable));
    };
    const auto holds = [](const Texts& texts, int field, const std::u16string& run) {
        return std::any_of(texts.cbegin(), texts.cend(), [&](const std::pair<int, QString>& each) {
            return each.first == field && TextIndex::fold(each.second).find(run) != std::u16string::npos;
        });
    };

    TextIndex index;
    std::map<int, Texts> entries;
    int narrowed = 0;
    for (int step = 0; step < 800; ++step) {
        random.change(index, entries, 60, entryText, [](const Texts& texts) { return texts; });
        for (int probe = 0; probe < 4; ++probe) {
            const int field = random.below(2);
            const QString needle = random.text(4, indexable);
            const std::vector<int>* found = index.narrowest(field, needle);
            if (!found) {
                ASSERT_TRUE(needle.isEmpty()) << "needle " << needle.toStdString();
                continue;
            }
            ++narrowed;
            std::vector<int> named = *found;
            std::sort(named.begin(), named.end());
            const std::u16string folded = TextIndex::fold(needle);
            const size_t length = std::min<size_t>(folded.size(), 3);
            bool someRun = false;
            for (size_t start = 0; start + length <= folded.size() && !someRun; ++start) {
                std::vector<int> expected;
                for (const auto& [entry, texts] : entries) {
                    const bool indexed = std::all_of(texts.cbegin(), texts.cend(), [](const auto& each) {
                        return TextIndex::isIndexable(each.second);
                    });
                    if (!indexed || holds(texts, field, folded.substr(start, length)))
                        expected.push_back(entry);
                }
                someRun = named == expected;
            }
            ASSERT_TRUE(someRun) << "needle " << needle.toStdString() << " at step " << step;
            for (const auto& [entry, texts] : entries) {
                for (const auto& [each, value] : texts) {
                    if (each == field && value.contains(needle, Qt::CaseInsensitive)) {
                        ASSERT_TRUE(std::binary_search(named.cbegin(), named.cend(), entry));
                    }
                }
            }
        }
    }
    EXPECT_GT(narrowed, 2500);
}

}  // namespace
