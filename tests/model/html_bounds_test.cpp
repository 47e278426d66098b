// The bounds on a line's HTML before any view lays it out: small bounds
// where the exact result shows the rule, the program's own bounds where
// real lines must pass whole and hostile ones must not.
#include "model/tovani_html_bounds.h"

#include "model/tovani_chat_line_text.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTime>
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
    limits.maxInput = 2000;
    limits.maxTags = 40;
    limits.maxTagLength = 400;
    limits.maxAttributes = 6;
    limits.maxValueLength = 300;
    limits.maxHeight = 16 * 100;
    limits.maxNesting = 12;
    limits.maxTableDepth = 2;
    limits.maxTables = 3;
    limits.maxCells = 6;
    limits.maxElements = 20;
    limits.text.maxCharacters = 200;
    limits.text.maxRun = 120;
    limits.text.maxClusterMarks = 3;
    return limits;
}

// What a cut keeps under smallLimits(): room is left for a blank and both
// visible markers with a blank each.
constexpr int room = 3 + 16 + 20;
constexpr int smallKeep = 200 - room;
constexpr int smallRun = 120 - room;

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

QString cell(const QString& text)
{
    return QStringLiteral("<td>") + text + QStringLiteral("</td>");
}

std::vector<BoundCase> smallCases()
{
    const QString words = QStringLiteral("xxxx ").repeated(40);
    const QString filler = QStringLiteral("yyyy ").repeated(20);
    const QString keptWords = words.left(smallKeep);
    const QString beforePair = QStringLiteral("xxxx ").repeated(smallKeep / 5) + QStringLiteral("x");
    const QString cns = QStringLiteral("<--!CNS!-->");
    const QString cne = QStringLiteral("<--!CNE!-->");
    const QString time = QStringLiteral("<--!TIMESTAMP!-->");
    const qsizetype timeLength =
        KvoTovani::smartTodayTimestamp(QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59))).size();
    const QString table = QStringLiteral("<table><tr><td>x</td></tr></table>");
    const QString marks = QString(5, QChar(0x0301));
    return {
        {"WithinUnchanged",
         QStringLiteral("<b>Ann</b> <--!TIMESTAMP!-->: ") + txts + QStringLiteral("hi &amp; <i>bye</i><br>") + txte,
         HtmlBound::Within,
         QStringLiteral("<b>Ann</b> <--!TIMESTAMP!-->: ") + txts + QStringLiteral("hi &amp; <i>bye</i><br>") + txte},
        {"Empty", QString(), HtmlBound::Within, QString()},
        {"ExactlyAtTheBound", words, HtmlBound::Within, words},
        // A start marker pays for its end, which the cut puts back.
        {"MarkersWeighAsElements", (cns + cne).repeated(40), HtmlBound::Shortened, (cns + cne).repeated(2) + shortened},
        {"WrittenWellFormed", QStringLiteral("<B>a<i>b</b>c<td>d</table><p align=center>e"), HtmlBound::Within,
         QStringLiteral("<b>a<i>b</i></b>cd<p align=\"center\">e</p>")},
        {"OnlyWhatQtReads",
         QStringLiteral("<section id=s>a</section><script>b</script><!-- c --><nobr>d e</nobr><style>p{}</style>"
                        "<p class=x style=\"white-space: nowrap; color: red;whi\\74 e-space:pre\">f</p>"),
         HtmlBound::Within, QStringLiteral("ad e<p style=\"color:red\">f</p>")},
        {"ListItemsOutsideTheirListsStandAsTheirContent",
         QStringLiteral("<table><tr><td>a<dt>b</dt><li>c</table><ul><li>d</ul>"), HtmlBound::Within,
         QStringLiteral("<table><tr><td>abc</td></tr></table><ul><li>d</li></ul>")},
        // A "&#" that starts no reference shows as it stands, as in a
        // browser; one that does is read.
        {"BareReferenceStartsStayText", QString::fromUtf8("O(&#\u03c1 &#x; &#xg &#; &# &#65;&#x42;"), HtmlBound::Within,
         QString::fromUtf8("O(&amp;#\u03c1 &amp;#x; &amp;#xg &amp;#; &amp;# AB")},
        // Qt leaves out a table without cells and the blanks after it; left
        // out as written, the blank before a cut's marker stays when the
        // line is bounded again.
        {"TableWithoutCellsLeftOut", QStringLiteral("a<table><tr></tr></table> b"), HtmlBound::Within,
         QStringLiteral("ab")},
        {"CutTableWithoutCellsKeepsTheMarkersBlank",
         QStringLiteral("<table><tr><td rowspan=\"4096\" colspan=\"4096\">x</td></tr></table>"), HtmlBound::Shortened,
         shortened},
        {"SpansClampedAndNowrapDropped", QStringLiteral("<table><tr><td nowrap colspan=99999 rowspan=x>a</table>"),
         HtmlBound::Within, QStringLiteral("<table><tr><td colspan=\"6\" rowspan=\"1\">a</td></tr></table>")},
        // Input far longer than the characters' bound that shows few of
        // them: references, comments, values, scripts and templates.
        {"TextNotShownIsNotCounted",
         QStringLiteral("&#x263a; ").repeated(30) + QStringLiteral("<!--") + QString(250, QLatin1Char('c')) +
             QStringLiteral("--><a title=\"") + QString(250, QLatin1Char('v')) + QStringLiteral(">\">x</a><script>") +
             QString(250, QLatin1Char('s')) + QStringLiteral("</script><template><template></template>") +
             QString(250, QLatin1Char('t')) + QStringLiteral("</template>ok"),
         HtmlBound::Within, QString::fromUtf8("\u263a ").repeated(30) + QStringLiteral("<a>x</a>ok")},
        // The inner link, which a parse may make of misnested links,
        // would read back as a second link beside the first.
        {"ALinkInALinkStandsAsItsContent", QStringLiteral("<a>1<b><a>2</b>"), HtmlBound::Within,
         QStringLiteral("<a>1<b>2</b></a>")},
        // Qt's import nests each such table in the one before.
        {"TablesBetweenRowsAreLeftOut",
         QStringLiteral("<table><tr>") + QStringLiteral("<table><td>x</table>").repeated(3) +
             QStringLiteral("<td>y</table>"),
         HtmlBound::Within, QStringLiteral("<table><tr><td>y</td></tr></table>")},
        // Escaped, the value would pass the bound on a value as read.
        {"AValueTooLongWrittenIsLeftOut",
         QStringLiteral("<a href=\"") + QString(200, QLatin1Char('&')) + QStringLiteral("\" name=n>x</a>"),
         HtmlBound::Within, QStringLiteral("<a name=\"n\">x</a>")},
        {"CarriageReturnsReadAsLineFeeds", QStringLiteral("a\rb<pre>c\r\nd\re</pre>"), HtmlBound::Within,
         QStringLiteral("a\nb<pre>c\nd\ne</pre>")},
        // A reference keeps its carriage return through the parse: written
        // as itself, it would read back as a line feed, a line more.
        {"CarriageReturnReferencesReadAsLineFeeds", QStringLiteral("a&#13;b<pre>c&#xD;&#10;d&#xd;e</pre>"),
         HtmlBound::Within, QStringLiteral("a\nb<pre>c\n\nd\ne</pre>")},
        {"CarriageReturnReferencesInValuesReadAsLineFeeds", QStringLiteral("<a href=\"x&#13;y&#xD;\">z</a>"),
         HtmlBound::Within, QStringLiteral("<a href=\"x\ny\n\">z</a>")},
        // An element left out between them would nest what the parser
        // closes: each stands as its content.
        {"WhatTheParserClosesIsNotNestedInIt",
         QStringLiteral("<p>a<zz><address>b</address></zz>c</p><b><zz><p>d</p></zz></b>"), HtmlBound::Within,
         QStringLiteral("<p>abc</p><b>d</b>")},
        {"APlaceholderOfTheInputIsNoMarker", QString(QChar(0xe001)) + QStringLiteral("x"), HtmlBound::Within,
         QString(QChar::ReplacementCharacter) + QStringLiteral("x")},
        {"TooLong", words + filler, HtmlBound::Shortened, keptWords + shortened},
        {"TooLongClosesWhatItCut", QStringLiteral("<b>") + words + filler + QStringLiteral("</b>"),
         HtmlBound::Shortened, QStringLiteral("<b>") + keptWords + QStringLiteral("</b>") + shortened},
        {"TooLongKeepsASurrogatePairWhole", beforePair + QString::fromUtf8("\xf0\x9f\x98\x80") + filler,
         HtmlBound::Shortened, beforePair + shortened},
        // A cut closes what it cut, the marker after what it closes, where
        // the room left for the markers holds the paragraph that closing
        // ends; where closing ends more, the cut is cut again and the
        // marker stays in the innermost element.
        {"TooLongInALinkClosesItBeforeTheMarker", QStringLiteral("<p>a</p><a href=\"x\"><u>") + words + filler,
         HtmlBound::Shortened,
         QStringLiteral("<p>a</p><a href=\"x\"><u>") + words.left(smallKeep - 3) + QStringLiteral("</u></a>") +
             shortened},
        {"TooLongInABlockClosesItBeforeTheMarker",
         txts + QStringLiteral("<blockquote>") + words + filler + QStringLiteral("</blockquote>") + txte,
         HtmlBound::Shortened,
         txts + QStringLiteral("<blockquote>") + keptWords.chopped(1) + QStringLiteral("</blockquote>") + shortened +
             txte},
        {"TooLongInPreClosesIt",
         QStringLiteral("<pre>") + QStringLiteral("ab\n").repeated(80) + QStringLiteral("</pre>"), HtmlBound::Shortened,
         QStringLiteral("<pre>") + QStringLiteral("ab\n").repeated(53) + QStringLiteral("a</pre>") + shortened},
        {"TooLongInNestedBlocksIsCutAgain", QStringLiteral("<div>a<div>b<div>c<div>") + words + filler,
         HtmlBound::Shortened,
         QStringLiteral("<div>a<div>b<div>c<div>") + words.left(116) + shortened +
             QStringLiteral("</div>").repeated(4)},
        {"TooLongInACellIsCutAgain",
         QStringLiteral("<table><tr><td>a</td><td><i>") + words + filler + QStringLiteral("</i></td></tr></table>"),
         HtmlBound::Shortened,
         QStringLiteral("<table><tr><td>a</td><td><i>") + words.left(120) + shortened +
             QStringLiteral("</i></td></tr></table>")},
        {"ALongRunInACellAfterAParagraph",
         QStringLiteral("<p>") + QString(50, QLatin1Char('x')) + QStringLiteral("<table><tr><td>") +
             QString(150, QLatin1Char('y')),
         HtmlBound::Shortened,
         QStringLiteral("<p>") + QString(50, QLatin1Char('x')) + QStringLiteral("</p><table><tr><td>") +
             QString(smallRun, QLatin1Char('y')) + QStringLiteral("</td></tr></table>") + shortened},
        {"TooLongPutsBackBothEndMarkers", txts + cns + words + filler + cne + txte + QStringLiteral("tail"),
         HtmlBound::Shortened, txts + cns + keptWords + shortened + cne + txte},
        {"TooManyTagsRead", QStringLiteral("<b>x</b>").repeated(20) + QStringLiteral("<i>y</i>"), HtmlBound::Shortened,
         QStringLiteral("<b>x</b>").repeated(20) + shortened},
        {"TooManyElements", QStringLiteral("<b>x</b>").repeated(21), HtmlBound::Shortened,
         QStringLiteral("<b>x</b>").repeated(20) + shortened},
        {"TooManyCellsByTheWidestRow", QStringLiteral("<table><tr><td>a<td>b<tr><td>c<td>d<td>e<tr><td>f</table>"),
         HtmlBound::Shortened,
         QStringLiteral("<table><tr>") + cell("a") + cell("b") + QStringLiteral("</tr><tr>") + cell("c") + cell("d") +
             cell("e") + QStringLiteral("</tr></table>") + shortened},
        // Laying out a table in a table doubles the work of its cells.
        {"CellsInATableInATableCountTwice", QStringLiteral("<table><tr><td><table><tr><td>a<td>b<td>c</table></table>"),
         HtmlBound::Shortened,
         QStringLiteral("<table><tr><td><table><tr>") + cell("a") + cell("b") +
             QStringLiteral("</tr></table></td></tr></table>") + shortened},
        // Each of these tables is closed by the next, as a browser reads them.
        {"UnclosedTablesAreSiblings", QStringLiteral("<table><td>x</table>").repeated(3), HtmlBound::Within,
         table.repeated(3)},
        {"TooManyTables", QStringLiteral("<table><td>x</table>").repeated(4), HtmlBound::Shortened,
         table.repeated(3) + shortened},
        {"ALongRun", QString(150, QLatin1Char('y')), HtmlBound::Shortened,
         QString(smallRun, QLatin1Char('y')) + shortened},
        // Qt's line-break finder runs a line ending in a number on into the
        // next; the layout breaks there, as at every line's end.
        {"ALineEndingInADigitEndsItsRun",
         QString(60, QLatin1Char('a')) + QStringLiteral("3<br>") + QString(70, QLatin1Char('b')), HtmlBound::Within,
         QString(60, QLatin1Char('a')) + QStringLiteral("3<br>") + QString(70, QLatin1Char('b'))},
        // Written anew, the line no longer runs on in the "pre" that kept it
        // whole: bounded again, its lines are runs of their own.
        {"ALineEndingInADigitAfterAPre",
         QStringLiteral("<pre>a</pre><table><tr></table>") + QString(60, QLatin1Char('a')) + QStringLiteral("3<br>") +
             QString(70, QLatin1Char('b')),
         HtmlBound::Within,
         QStringLiteral("<pre>a</pre>") + QString(60, QLatin1Char('a')) + QStringLiteral("3<br>") +
             QString(70, QLatin1Char('b'))},
        {"NoBreakSpacesDoNotBreak", QString::fromUtf8("x\u00a0").repeated(75), HtmlBound::Shortened,
         QString::fromUtf8("x\u00a0").repeated(smallRun / 2) + QStringLiteral("x") + shortened},
        {"DigitsAroundUnicodeSpacesDoNotBreak",
         QString(40, QLatin1Char('2')) + QString::fromUtf8("\u2009") + QString(40, QLatin1Char('2')) +
             QString::fromUtf8("\u3000") + QString(40, QLatin1Char('2')),
         HtmlBound::Shortened,
         QString(40, QLatin1Char('2')) + QString::fromUtf8("\u2009") + QString(smallRun - 41, QLatin1Char('2')) +
             shortened},
        {"BlanksInPreDoNotBreak",
         QStringLiteral("<pre>") + QStringLiteral("a b ").repeated(40) + QStringLiteral("</pre>"), HtmlBound::Shortened,
         QStringLiteral("<pre>") + QStringLiteral("a b ").repeated(40).left(smallRun) + QStringLiteral("</pre>") +
             shortened},
        {"TimeMarkersMakeOneRun", time.repeated(100), HtmlBound::Shortened,
         time.repeated(smallRun / timeLength) + shortened},
        {"MarksOnOneLetter", QStringLiteral("a e") + marks + QStringLiteral(" ok"), HtmlBound::Shortened,
         QStringLiteral("a e") + marks.left(3) + shortened},
        {"TablesTooDeep",
         QStringLiteral("<b><--!TIMESTAMP!--> ") + txts + QStringLiteral("<table><tr><td>").repeated(3) + txte,
         HtmlBound::ShownAsText,
         QStringLiteral("&lt;b&gt;<--!TIMESTAMP!--> ") + txts +
             QStringLiteral("&lt;table&gt;&lt;tr&gt;&lt;td&gt;").repeated(3) + txte + asText},
        {"ElementsNestedTooDeep", QStringLiteral("<i>").repeated(13), HtmlBound::ShownAsText,
         QStringLiteral("&lt;i&gt;").repeated(13) + asText},
        {"ShownAsTextAndCut", QStringLiteral("<table><tr><td>").repeated(3) + txts + words + txte,
         HtmlBound::ShownAsText,
         QStringLiteral("&lt;table&gt;&lt;tr&gt;&lt;td&gt;").repeated(3) + txts + words.left(smallKeep - 3 * 15) +
             shortened + asText + txte},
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
    EXPECT_EQ(str(again.html), str(bounded.html));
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
    while (pasted.size() < 100 * 1024)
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
    // Letters with two marks each (a tone on a vowel, decomposed) weigh as
    // characters; a third mark and more on a letter weigh more.
    const QString twoMarks = QStringLiteral("e") + QString(2, QChar(0x0301)) + QLatin1Char(' ');
    const QString stacked = (QStringLiteral("e") + QString(16, QChar(0x0301))).repeated(8) + QLatin1Char(' ');
    return {
        {"LongPastedText", line(pasted), HtmlBound::Within, ""},
        // Laid out whole, it would hold the window longer than a hundred
        // lines do.
        {"PastedTextOf200KiB", line(pasted.repeated(2)), HtmlBound::Shortened, "more than 106496 characters of text"},
        {"TwoMarksOnEveryLetter", line(twoMarks.repeated(100 * 1024 / twoMarks.size())), HtmlBound::Within, ""},
        {"StackedMarksOnEveryLetter", line(stacked.repeated(100 * 1024 / stacked.size())), HtmlBound::Shortened,
         "more than 106496 characters of text"},
        {"OrderTableOf300Rows", line(orders), HtmlBound::Within, ""},
        {"TablesNested22Deep",
         line(QStringLiteral("<table><tr><td>").repeated(22) + QStringLiteral("x") +
              QStringLiteral("</td></tr></table>").repeated(22)),
         HtmlBound::ShownAsText, "tables nested more than 8 deep"},
        {"TenMegabytesOfWords", line(words), HtmlBound::Shortened, "more than 106496 characters of text"},
        {"TableOf50000Rows", line(rows), HtmlBound::Shortened, "more than 4096 table cells"},
        {"BoldFiveMegabytes", line(QStringLiteral("<b>x</b>").repeated(700000)), HtmlBound::Shortened,
         "a run of more than 4096 characters"},
        {"OneWordOf128KiB", line(QString(128 * 1024, QLatin1Char('x'))), HtmlBound::Shortened,
         "a run of more than 4096 characters"},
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
        EXPECT_EQ(KvoTovani::chatLineExtractPlain(bounded.html), KvoTovani::chatLineExtractPlain(row.html));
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
