// The bounds on a line's HTML before any view lays it out: small bounds
// where the exact result shows the rule, the program's own bounds where
// real lines must pass whole and hostile ones must not.
#include "model/tovani_html_bounds.h"

#include "model/tovani_chat_line_text.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using KvoTovani::boundHtml;
using KvoTovani::HtmlBound;
using KvoTovani::HtmlLimits;

std::string str(const QString& text)
{
    return text.toStdString();
}

HtmlLimits smallLimits()
{
    HtmlLimits limits;
    limits.maxWork = 200;
    limits.maxTableDepth = 2;
    return limits;
}

// The longest plain text that a cut keeps under smallLimits(): room is left
// for a blank and both visible markers with a blank each, at the deepest
// table level allowed.
constexpr int smallKeep = 200 - (3 + 16 + 20) * 2;

const QString txts = QStringLiteral("<--!TXTS!-->");
const QString txte = QStringLiteral("<--!TXTE!-->");
const QString shortened = QStringLiteral(" [line shortened]");
const QString asText = QStringLiteral(" [line shown as text]");

struct BoundCase {
    std::string name;
    QString html;
    HtmlBound bound;
    QString expected;
};

void PrintTo(const BoundCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<BoundCase> smallCases()
{
    const QString x = QString(smallKeep, QLatin1Char('x'));
    const QString filler = QString(100, QLatin1Char('y'));
    // Each of these ends where the cut would fall inside what follows.
    const QString beforeTag = txts + QString(smallKeep - 9, QLatin1Char('x'));
    const QString beforeEntity = QString(smallKeep - 2, QLatin1Char('x'));
    const QString beforePair = QString(smallKeep - 1, QLatin1Char('x'));
    const QString cns = QStringLiteral("<--!CNS!-->");
    const QString cne = QStringLiteral("<--!CNE!-->");
    return {
        {"WithinUnchanged",
         QStringLiteral("<b>Ann</b> <--!TIMESTAMP!-->: ") + txts + QStringLiteral("hi &amp; bye") + txte,
         HtmlBound::Within,
         QStringLiteral("<b>Ann</b> <--!TIMESTAMP!-->: ") + txts + QStringLiteral("hi &amp; bye") + txte},
        {"Empty", QString(), HtmlBound::Within, QString()},
        {"ExactlyAtTheBound", QString(200, QLatin1Char('x')), HtmlBound::Within, QString(200, QLatin1Char('x'))},
        {"MarkersWeighNothing", (cns + cne).repeated(40), HtmlBound::Within, (cns + cne).repeated(40)},
        {"ClosingMoreTablesThanOpen", QStringLiteral("</table></table><table><table>"), HtmlBound::Within,
         QStringLiteral("</table></table><table><table>")},
        {"TooLong", x + filler, HtmlBound::Shortened, x + shortened},
        {"TooLongCutBeforeATag", beforeTag + QStringLiteral("<b>bold</b>") + filler + txte, HtmlBound::Shortened,
         beforeTag + shortened + txte},
        {"TooLongCutBeforeAnEntity", beforeEntity + QStringLiteral("&amp;") + filler, HtmlBound::Shortened,
         beforeEntity + shortened},
        {"TooLongKeepsASurrogatePairWhole", beforePair + QString::fromUtf8("\xf0\x9f\x98\x80") + filler,
         HtmlBound::Shortened, beforePair + shortened},
        {"TooLongPutsBackBothEndMarkers", txts + cns + x + filler + cne + txte + QStringLiteral("tail"),
         HtmlBound::Shortened, txts + cns + x + shortened + cne + txte},
        {"TagsWeighMoreThanText", QStringLiteral("<b>x</b>").repeated(10), HtmlBound::Shortened,
         QStringLiteral("<b>x</b>").repeated(5) + QStringLiteral("<b>x") + shortened},
        {"CellsWeighMoreThanText", QStringLiteral("a<td>b<td>c<td>d"), HtmlBound::Shortened,
         QStringLiteral("a<td>b") + shortened},
        // A too long line is judged by what it keeps.
        {"TooLongWithTablesOnlyInTheCutPart", x + filler + QStringLiteral("<table>").repeated(5), HtmlBound::Shortened,
         x + shortened},
        {"TablesTooDeep", QStringLiteral("<b><--!TIMESTAMP!--> ") + txts + QStringLiteral("<table>").repeated(3) + txte,
         HtmlBound::ShownAsText,
         QStringLiteral("&lt;b&gt;<--!TIMESTAMP!--> ") + txts + QStringLiteral("&lt;table&gt;").repeated(3) + txte +
             asText},
        {"TablesTooDeepWithBlanksAndCase", QStringLiteral("< TABLE>< table ><Table \"x\""), HtmlBound::ShownAsText,
         QStringLiteral("&lt; TABLE&gt;&lt; table &gt;&lt;Table &quot;x&quot;") + asText},
        {"UnclosedTablesTooDeep", QStringLiteral("<table<table<table"), HtmlBound::ShownAsText,
         QStringLiteral("&lt;table&lt;table&lt;table") + asText},
        {"ShownAsTextAndCut", QStringLiteral("<table>").repeated(3) + txts + filler + filler + txte,
         HtmlBound::ShownAsText,
         QStringLiteral("&lt;table&gt;").repeated(3) + txts + QString(smallKeep - 39, QLatin1Char('y')) + shortened +
             asText + txte},
    };
}

class HtmlBoundsSmall : public ::testing::TestWithParam<BoundCase> {};

TEST_P(HtmlBoundsSmall, BoundsAndStaysWithinWhenBoundedAgain)
{
    const BoundCase& row = GetParam();
    const KvoTovani::BoundedHtml bounded = boundHtml(row.html, smallLimits());
    EXPECT_EQ(bounded.bound, row.bound);
    EXPECT_EQ(str(bounded.html), str(row.expected));
    EXPECT_EQ(bounded.reason.isEmpty(), row.bound == HtmlBound::Within) << str(bounded.reason);
    const KvoTovani::BoundedHtml again = boundHtml(bounded.html, smallLimits());
    EXPECT_EQ(again.bound, HtmlBound::Within) << str(again.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlBoundsSmall, ::testing::ValuesIn(smallCases()),
                         [](const auto& param) { return param.param.name; });

// The program's own bounds: what real lines need and what hostile ones
// were, each its own reason.
struct RealCase {
    std::string name;
    QString html;
    HtmlBound bound;
    const char* reason;
};

void PrintTo(const RealCase& row, std::ostream* out)
{
    *out << row.name;
}

QString line(const QString& text)
{
    return QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->") + text +
        QStringLiteral("<--!CNE!--><--!TXTE!-->");
}

std::vector<RealCase> realCases()
{
    QString pasted;
    while (pasted.size() < 200 * 1024)
        pasted += QStringLiteral("A line of a pasted log &amp; more<br>");
    QString orders = QStringLiteral("<table border=\"1\"><tr><th>No.</th><th>Item</th><th>Qty</th><th>Price</th></tr>");
    for (int row = 1; row <= 300; ++row)
        orders += QStringLiteral("<tr><td>%1</td><td><b>Blue mug</b></td><td>2</td><td>12.50</td></tr>").arg(row);
    orders += QStringLiteral("</table>");
    QString words;
    while (words.size() < 10 * 1024 * 1024)
        words += QStringLiteral("word ");
    QString rows = QStringLiteral("<table>");
    for (int row = 0; row < 50000; ++row)
        rows += QStringLiteral("<tr><td>%1</td><td>item</td><td>3</td></tr>").arg(row);
    rows += QStringLiteral("</table>");
    return {
        {"LongPastedText", line(pasted), HtmlBound::Within, ""},
        {"OrderTableOf300Rows", line(orders), HtmlBound::Within, ""},
        {"TablesNested22Deep",
         line(QStringLiteral("<table><tr><td>").repeated(22) + QStringLiteral("x") +
              QStringLiteral("</td></tr></table>").repeated(22)),
         HtmlBound::ShownAsText, "tables nested more than 8 deep"},
        {"TenMegabytesOfWords", line(words), HtmlBound::Shortened, "layout bound"},
        {"TableOf50000Rows", line(rows), HtmlBound::Shortened, "layout bound"},
        {"BoldFiveMegabytes", line(QStringLiteral("<b>x</b>").repeated(700000)), HtmlBound::Shortened, "layout bound"},
        {"OneWordOf128KiB", line(QString(128 * 1024, QLatin1Char('x'))), HtmlBound::Shortened, "layout bound"},
    };
}

class HtmlBoundsReal : public ::testing::TestWithParam<RealCase> {};

TEST_P(HtmlBoundsReal, PassesRealLinesWholeAndBoundsHostileOnes)
{
    const RealCase& row = GetParam();
    const HtmlLimits limits = KvoTovani::chatLineLimits();
    const KvoTovani::BoundedHtml bounded = boundHtml(row.html, limits);
    EXPECT_EQ(bounded.bound, row.bound) << str(bounded.reason);
    EXPECT_NE(bounded.reason.indexOf(QLatin1String(row.reason)), -1) << str(bounded.reason);
    EXPECT_EQ(boundHtml(bounded.html, limits).bound, HtmlBound::Within);
    if (row.bound == HtmlBound::Within)
        EXPECT_TRUE(bounded.html == row.html);
    else
        EXPECT_TRUE(bounded.html.contains(QStringLiteral(" [line "))) << str(bounded.html.right(80));
    // The line keeps its text proper for notifications and searches.
    EXPECT_FALSE(KvoTovani::chatLineExtractHtml(bounded.html).isEmpty());
    EXPECT_TRUE(bounded.html.startsWith(QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!-->")) ||
                bounded.html.startsWith(QStringLiteral("&lt;b&gt;Vic&lt;/b&gt; [<--!TIMESTAMP!-->]: <--!TXTS!-->")));
}

INSTANTIATE_TEST_SUITE_P(Cases, HtmlBoundsReal, ::testing::ValuesIn(realCases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
