// The words of a canned set name exactly the words that hold a needle, as
// QString::contains with Qt::CaseInsensitive finds them, however many words
// there are, wherever a word stands among them, and after words went and
// the rest were renumbered; found through the lists of words by runs of
// three bytes, and through the blocks' sets when the lists were dropped.
#include "model/tovani_canned_words.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using KvoTovani::CannedWords;

// Word n spelled in letters, four or more of them, some upper case: the
// runs of three bytes repeat across words as real syllables do.
QString spelled(int n)
{
    QString word;
    for (int number = n + 26 * 26 * 26; number > 0; number /= 26)
        word += QChar(u'a' + number % 26);
    if (n % 7 == 0)
        word = word.toUpper();
    return word;
}

std::set<int> qtHolding(const CannedWords& words, const QString& needle)
{
    std::set<int> holding;
    for (int number = 0; number < words.count(); ++number) {
        if (words.isWord(number) && words.text(number).contains(needle, Qt::CaseInsensitive))
            holding.insert(number);
    }
    return holding;
}

std::set<int> found(const CannedWords& words, const QString& needle)
{
    std::vector<int> out;
    EXPECT_TRUE(words.containing(CannedWords::needle(needle), out));
    return {out.cbegin(), out.cend()};
}

// Needles of one to six units: held by most words, by a few, by the first
// or the last word of a block of words, by none; in either case.
const QString needles[] = {
    QStringLiteral("a"),    QStringLiteral("ba"),     QStringLiteral("abb"), QStringLiteral("ZAB"),
    QStringLiteral("aaab"), QStringLiteral("kzyb"),   QStringLiteral("qqq"), QStringLiteral("mnopq"),
    QStringLiteral("Zz"),   QStringLiteral("abcdef"), QStringLiteral("jhb"), QStringLiteral("vvb"),
};

// The parameter: whether the lists by runs are kept.
class CannedWordsContaining : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (!GetParam())
            words.dropRuns();
    }

    CannedWords words;
};

TEST_P(CannedWordsContaining, NamesTheWordsQtFindsAcrossBlocksOfWords)
{
    for (int n = 0; n < 3000; ++n)
        words.add(spelled(n), static_cast<quint32>(n));
    // Every word is found by its own text, wherever it stands in its block.
    for (int n = 0; n < 3000; ++n)
        ASSERT_TRUE(found(words, spelled(n)).count(n)) << n;
    for (const QString& needle : needles)
        EXPECT_EQ(found(words, needle), qtHolding(words, needle)) << qPrintable(needle);
}

TEST_P(CannedWordsContaining, NamesTheWordsLeftAfterWordsWentAndTheRestWereRenumbered)
{
    for (int n = 0; n < 3000; ++n)
        words.add(spelled(n), static_cast<quint32>(n));
    for (int n = 0; n < 3000; n += 3)
        words.drop(n, static_cast<quint32>(n));
    for (const QString& needle : needles)
        EXPECT_EQ(found(words, needle), qtHolding(words, needle)) << qPrintable(needle);
    words.compact();
    // New words land after the renumbered ones, in a block of their own.
    for (int n = 5000; n < 5300; ++n)
        words.add(spelled(n), static_cast<quint32>(n));
    for (const QString& needle : needles)
        EXPECT_EQ(found(words, needle), qtHolding(words, needle)) << qPrintable(needle);
    for (int number = 0; number < words.count(); ++number)
        ASSERT_TRUE(found(words, words.text(number)).count(number)) << number;
    // Lists dropped for room come back whole.
    words.keepRuns();
    for (int n = 5300; n < 5400; ++n)
        words.add(spelled(n), static_cast<quint32>(n));
    for (const QString& needle : needles)
        EXPECT_EQ(found(words, needle), qtHolding(words, needle)) << qPrintable(needle);
}

INSTANTIATE_TEST_SUITE_P(Runs, CannedWordsContaining, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& tp) { return tp.param ? "Listed" : "Blocks"; });

}  // namespace
