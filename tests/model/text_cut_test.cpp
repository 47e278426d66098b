// The text bounds' cut against Qt's own line breaking and clusters: texts
// of units whose clusters the cut tells without Unicode's tables (letters,
// digits, blanks, brackets, quotes, no-break and soft hyphens, line and
// paragraph ends) mixed with some it leaves to QTextBoundaryFinder, each
// cut where the finder's runs and the characters' bound say.
#include "core/qtutils_text_bounds.h"

#include <QtCore/QString>
#include <QtCore/QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

namespace {

using QtUtils::TextBound;
using QtUtils::TextLimits;

// The longest run between the finder's line-break opportunities, the end
// counting as one, and the ends of lines: Qt's finder misses some of those
// (after a number), where Unicode's rules and the layout break.
qsizetype finderLongestRun(const QString& text)
{
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype longest = 0;
    qsizetype start = 0;
    for (qsizetype at = lines.toNextBoundary(); at >= 0; at = lines.toNextBoundary()) {
        for (qsizetype end = start; end < at; ++end) {
            if (text[end] == QLatin1Char('\n') || text[end] == QChar(QChar::ParagraphSeparator)) {
                longest = std::max(longest, end + 1 - start);
                start = end + 1;
            }
        }
        longest = std::max(longest, at - start);
        start = at;
    }
    return longest;
}

QString randomText(std::mt19937& random, const std::array<QChar, 24>& units, bool plainOnly)
{
    std::uniform_int_distribution<int> length(0, 48);
    std::uniform_int_distribution<std::size_t> pick(0, units.size() - (plainOnly ? 4 : 1));
    QString text;
    for (int at = length(random); at > 0; --at)
        text += units[pick(random)];
    return text;
}

TEST(TextCut, AgreesWithQtsLineBreaking)
{
    // The last three are not plain: a CJK letter, a zero-width space and a
    // no-break space of another width (the others, every second text).
    const std::array<QChar, 24> units{QLatin1Char('a'), QLatin1Char('Z'),  QLatin1Char('7'),
                                      QLatin1Char(' '), QLatin1Char(' '),  QLatin1Char(' '),
                                      QLatin1Char('('), QLatin1Char(')'),  QLatin1Char('['),
                                      QLatin1Char('.'), QLatin1Char(','),  QLatin1Char('!'),
                                      QLatin1Char('"'), QLatin1Char('\''), QLatin1Char('-'),
                                      QLatin1Char('/'), QLatin1Char('\n'), QChar(0x00a0),
                                      QChar(0x00ad),    QChar(0x00e9),     QChar(QChar::ParagraphSeparator),
                                      QChar(0x4e00),    QChar(0x200b),     QChar(0x2007)};
    std::mt19937 random(56);
    std::uniform_int_distribution<int> runs(1, 10);
    std::uniform_int_distribution<int> characters(5, 40);
    for (int round = 0; round < 800; ++round) {
        const QString text = randomText(random, units, round % 2 == 0);
        TextLimits limits;
        limits.maxCharacters = characters(random);
        limits.maxRun = runs(random);
        limits.maxClusterMarks = 4;
        const qsizetype read = std::min(text.size(), limits.maxCharacters);
        const QtUtils::TextCut cut = QtUtils::cutWithinBounds(text, limits);
        SCOPED_TRACE(text.toStdString() + " characters " + std::to_string(limits.maxCharacters) + " run " +
                     std::to_string(limits.maxRun));
        if (finderLongestRun(text.left(read)) > limits.maxRun) {
            EXPECT_EQ(cut.bound, TextBound::Run);
            EXPECT_LE(finderLongestRun(text.left(cut.length)), limits.maxRun);
            continue;
        }
        EXPECT_EQ(cut.bound, read < text.size() ? TextBound::Characters : TextBound::Within);
        EXPECT_EQ(cut.length, read);
    }
}

// Qt's finder sees no break at these lines' ends; the layout breaks there,
// so no line is a run longer than its own.
TEST(TextCut, EveryLineEndEndsARun)
{
    TextLimits limits;
    limits.maxCharacters = 100;
    limits.maxRun = 4;
    limits.maxClusterMarks = 1;
    for (const QString& text : {QStringLiteral("ab1\nab1\nab1"), QStringLiteral("ab\r\nab1\rab1"),
                                QStringLiteral("ab1\u2029ab1\u2029\u2029ab1"), QStringLiteral("ab1\u2028ab1\fab1"),
                                QStringLiteral("90 \n90 \n90 ")}) {
        SCOPED_TRACE(text.toStdString());
        const QtUtils::TextCut cut = QtUtils::cutWithinBounds(text, limits);
        EXPECT_EQ(cut.bound, TextBound::Within);
        EXPECT_EQ(cut.length, text.size());
    }
    const QtUtils::TextCut cut = QtUtils::cutWithinBounds(QStringLiteral("ab1\nabcd1"), limits);
    EXPECT_EQ(cut.bound, TextBound::Run);
    EXPECT_EQ(cut.length, 8);
}

// A carriage return and the line feed after it are one cluster, not cut.
TEST(TextCut, KeepsCarriageReturnWithItsLineFeed)
{
    TextLimits limits;
    limits.maxCharacters = 4;
    limits.maxRun = 10;
    limits.maxClusterMarks = 1;
    const QtUtils::TextCut cut = QtUtils::cutWithinBounds(QStringLiteral("abc\r\nd"), limits);
    EXPECT_EQ(cut.bound, TextBound::Characters);
    EXPECT_EQ(cut.length, 3);
}

// Qt breaks Thai with a dictionary at a cost in the square of a stretch of
// Thai letters; the layout pays it too. A stretch longer than a run is cut
// there, at a cluster's start, though the dictionary finds breaks in it;
// any other character ends a stretch.
TEST(TextCut, EndsLongStretchesOfThai)
{
    TextLimits limits;
    limits.maxCharacters = 100 * 1024;
    limits.maxRun = 4096;
    limits.maxClusterMarks = 16;
    const QString letters = QString::fromUtf8("\u0e01").repeated(4096);
    const QString words = QString::fromUtf8("\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a");
    const struct {
        const char* name;
        QString text;
        TextBound bound;
        qsizetype length;
    } cases[] = {
        {"a stretch of the longest run", letters, TextBound::Within, 4096},
        {"one letter more", letters + QChar(0x0e01), TextBound::Run, 4096},
        {"words, past a run", words.repeated(1000), TextBound::Run, 4096},
        {"words, past a run within a cluster", words.mid(6) + words.repeated(1000), TextBound::Run, 4095},
        {"words, stretches split by blanks", (words.repeated(400) + QLatin1Char(' ')).repeated(20), TextBound::Within,
         (words.size() * 400 + 1) * 20},
        {"words, stretches split by pictures",
         (words.repeated(400) + QChar(QChar::ObjectReplacementCharacter)).repeated(20), TextBound::Within,
         (words.size() * 400 + 1) * 20},
        {"after other text", QStringLiteral("abc ") + letters + letters, TextBound::Run, 4 + 4096},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QtUtils::TextCut cut = QtUtils::cutWithinBounds(row.text, limits);
        EXPECT_EQ(cut.bound, row.bound);
        EXPECT_EQ(cut.length, row.length);
        EXPECT_EQ(QtUtils::cutWithinBounds(row.text.left(cut.length), limits).bound, TextBound::Within);
    }
}

}  // namespace
