// The word index names exactly the entries whose texts hold a needle, as
// QString::contains with Qt::CaseInsensitive finds it, or leaves the entries
// it cannot read to the caller, or gives no answer: never another answer.
#include "model/tovani_word_index.h"
#include "random_entries.h"

#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using KvoTovani::WordIndex;

std::vector<QString> textsOf(const QStringList& list)
{
    return {list.cbegin(), list.cend()};
}

bool qtHolds(const QStringList& texts, const QString& needle)
{
    return std::any_of(texts.cbegin(), texts.cend(),
                       [&needle](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); });
}

struct Case {
    const char* name;
    QString needle;
    // The entries named as holding it, or {-1} when the index gives no answer.
    std::vector<int> holding;
};

class WordIndexCases : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        index.insert(0, textsOf({"Order delivered", "Refund"}));
        index.insert(1, textsOf({"order_42 M\u00DCLLER", "stra\u00DFe"}));
        index.insert(2, textsOf({"\u03A3\u03C2 \u212Aelvin"}));
        index.insert(3, textsOf({"\u0130zmir", "\U00010400"}));
    }
    WordIndex index;
};

TEST_P(WordIndexCases, NameTheEntriesQtFinds)
{
    const Case& c = GetParam();
    std::vector<int> holding;
    std::vector<int> unread;
    if (!index.find(c.needle, holding, unread)) {
        EXPECT_EQ(c.holding, std::vector<int>({-1}));
        return;
    }
    EXPECT_EQ(holding, c.holding);
    EXPECT_EQ(unread, std::vector<int>({3}));
}

INSTANTIATE_TEST_SUITE_P(Table, WordIndexCases,
                         testing::Values(Case{"PieceOfAWord", "DELIV", {0}}, Case{"TwoEntries", "ORDER", {0, 1}},
                                         Case{"UnderscoreAndDigits", "r_4", {1}}, Case{"NotAcrossTexts", "dre", {}},
                                         Case{"UmlautCase", "m\u00FCller", {1}},
                                         // Qt folds one unit at a time: sharp s is not "ss".
                                         Case{"SharpS", "STRASSE", {}}, Case{"Sigma", "\u03C3\u03C3", {2}},
                                         Case{"KelvinSign", "kelvin", {2}}, Case{"Nowhere", "zzz", {}},
                                         Case{"Blank", "r d", {-1}}, Case{"Empty", "", {-1}},
                                         Case{"DottedCapitalI", "\u0130", {-1}},
                                         Case{"OutsideTheBasicPlane", "\U00010428", {-1}}),
                         [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

// Entries come, go and change over texts with special case folding; after
// every step each needle gets the brute force's entries, with the unread
// entries read by the caller.
TEST(WordIndex, EqualsReadingEveryEntryAsEntriesChange)
{
    const QStringList pieces{"a",      "A",          "b",          "\u00DF", "SS",     "\u0130", "i",
                             "I",      "\u0131",     "\u017F",     "s",      "\u212A", "k",      "\u03A3",
                             "\u03C2", "\u03C3",     "\u00C9",     "e",      "\u0301", " ",      ", ",
                             "-",      "\U00010400", "\U00010428", "_",      "4",      "\n"};
    model_test::RandomEntries random(pieces, 5);

    WordIndex index;
    std::map<int, QStringList> entries;
    int answered = 0;
    const auto entryText = [&random] { return random.text(8); };
    for (int step = 0; step < 600; ++step) {
        random.change(index, entries, 40, entryText, textsOf);
        for (int probe = 0; probe < 5; ++probe) {
            const QString needle = random.text(3);
            std::vector<int> holding;
            std::vector<int> unread;
            if (!index.find(needle, holding, unread))
                continue;
            ++answered;
            ASSERT_TRUE(std::is_sorted(holding.cbegin(), holding.cend()));
            std::vector<int> found = holding;
            for (int entry : unread) {
                ASSERT_EQ(std::count(holding.cbegin(), holding.cend(), entry), 0);
                if (qtHolds(entries.at(entry), needle))
                    found.push_back(entry);
            }
            std::sort(found.begin(), found.end());
            std::vector<int> expected;
            for (const auto& [entry, texts] : entries) {
                if (qtHolds(texts, needle))
                    expected.push_back(entry);
            }
            ASSERT_EQ(found, expected) << "needle " << needle.toStdString() << " at step " << step;
        }
    }
    EXPECT_GT(answered, 500);
}

// Many entries under one word, and one removed from the middle of its list:
// the others stay listed (the last takes its place).
TEST(WordIndex, RemovingAnEntryKeepsTheOthersOfItsWords)
{
    WordIndex index;
    for (int slot = 0; slot < 100; ++slot)
        index.insert(slot, textsOf({QStringLiteral("alpha %1").arg(slot)}));
    index.remove(37);
    index.insert(60, textsOf({"beta"}));
    std::vector<int> holding;
    std::vector<int> unread;
    ASSERT_TRUE(index.find(u"ALPH", holding, unread));
    std::vector<int> expected;
    for (int slot = 0; slot < 100; ++slot) {
        if (slot != 37 && slot != 60)
            expected.push_back(slot);
    }
    EXPECT_EQ(holding, expected);
    ASSERT_TRUE(index.find(u"bet", holding, unread));
    EXPECT_EQ(holding, std::vector<int>({60}));
    EXPECT_TRUE(unread.empty());
}

// The index's size is bounded: an entry too long, or one whose new words
// would take it past its budget of bytes, is left to the caller to read,
// until there is room again.
TEST(WordIndex, EntriesPastTheBoundsAreLeftUnread)
{
    // Room for "refund" and "order" and three holdings of them.
    WordIndex index(2 * WordIndex::bytesPerWord + 11 * WordIndex::bytesPerWordUnit + 3 * WordIndex::bytesPerHolding);
    EXPECT_TRUE(index.insert(0, textsOf({"refund order"})));
    EXPECT_FALSE(index.insert(1, textsOf({"order status"})));
    EXPECT_TRUE(index.insert(2, textsOf({"refund"})));
    index.insert(3, textsOf({QString(WordIndex::maxEntryUnits + 1, QLatin1Char('r'))}));
    std::vector<int> holding;
    std::vector<int> unread;
    ASSERT_TRUE(index.find(u"ord", holding, unread));
    EXPECT_EQ(holding, std::vector<int>({0}));
    std::sort(unread.begin(), unread.end());
    EXPECT_EQ(unread, std::vector<int>({1, 3}));

    index.remove(0);
    index.remove(2);
    index.insert(1, textsOf({"order status"}));
    ASSERT_TRUE(index.find(u"STAT", holding, unread));
    EXPECT_EQ(holding, std::vector<int>({1}));
    EXPECT_EQ(unread, std::vector<int>({3}));
}

}  // namespace

// The budget bounds what is kept, counted in words and bytes: entries of
// distinct words are indexed until the next one would pass it, and the rest
// are left unread, still found by the caller's reading.
TEST(WordIndexBudget, KeepsTheWordsItsBudgetPays)
{
    const size_t oneWord = WordIndex::bytesPerWord + 8 * WordIndex::bytesPerWordUnit + WordIndex::bytesPerHolding;
    WordIndex index(100 * oneWord + oneWord / 2);
    int refused = 0;
    for (int slot = 0; slot < 300; ++slot) {
        if (!index.insert(slot, textsOf({QStringLiteral("w%1").arg(slot, 7, 10, QLatin1Char('0'))})))
            ++refused;
    }
    EXPECT_EQ(index.words(), 100u);
    EXPECT_EQ(index.bytes(), 100 * oneWord);
    EXPECT_EQ(refused, 200);
    std::vector<int> holding;
    std::vector<int> unread;
    ASSERT_TRUE(index.find(u"w0000250", holding, unread));
    EXPECT_TRUE(holding.empty());
    EXPECT_EQ(unread.size(), 200u);

    for (int slot = 0; slot < 100; ++slot)
        index.remove(slot);
    EXPECT_EQ(index.words(), 0u);
    EXPECT_EQ(index.bytes(), 0u);
}
