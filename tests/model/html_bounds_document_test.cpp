// Hostile outside HTML and text, each shape found to hold the window,
// through the program's own bounds, judged on what Qt's rich text import
// makes of the result (support/document_shape.h), not on the bounds' count.
#include "model/tovani_chat_line_text.h"
#include "model/tovani_html_bounds.h"
#include "support/document_shape.h"

#include "core/qtutils_text_bounds.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtGui/QTextDocument>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Sends hostile HTML and text through the program's bounding functions, has Qt build a document
// from the result, and holds that document's measures against the limits the bounds were given.
// Chat lines and the smaller run-on shapes go through boundHtml, chatLineRender and htmlShape in
// that order, the latter under the fuzz target's limits. Plain fields go through shownText and are
// set as plain text. The limits are read from the program or its test support, so the tests follow
// when they change.
struct HostileShape {
    std::string name;
    // A function rather than a string, so that a text is built only when its own test runs. The
    // 100,000 time markers alone come to 1.7 million characters.
    std::function<QString()> text;  // the text proper of a chat line
};

// GoogleTest finds this by the type of its argument and prints the name. Without it, a failure
// would show the bytes of the row.
void PrintTo(const HostileShape& row, std::ostream* out)
{
    *out << row.name;
}

// Puts a text where a chat line carries its own, inside the text markers. The test looks for the
// outer pair, TXTS and TXTE, after bounding.
QString line(const QString& text)
{
    return QStringLiteral("<b>Vic</b> [<--!TIMESTAMP!-->]: <--!TXTS!--><--!CNS!-->") + text +
        QStringLiteral("<--!CNE!--><--!TXTE!-->");
}

// Each letter is followed by its own run of combining acute accents, which join it in a single
// cluster. marksOnLetters(60, 4000) gives 60 clusters in 240,060 characters.
QString marksOnLetters(int letters, int marks)
{
    return (QStringLiteral("e") + QString(marks, QChar(0x0301))).repeated(letters);
}

std::vector<HostileShape> hostileShapes()
{
    return {
        {"UnclosedTables21", [] { return QStringLiteral("<table><td>x</table>").repeated(21); }},
        {"TablesNested22Deep",
         [] {
             return QStringLiteral("<table><tr><td>").repeated(22) + QStringLiteral("x") +
                 QStringLiteral("</td></tr></table>").repeated(22);
         }},
        {"TimeMarkers100000", [] { return QStringLiteral("<--!TIMESTAMP!-->").repeated(100000); }},
        {"TimeMarkersWithBlanks", [] { return QStringLiteral("<--!TIMESTAMP!--> ").repeated(100000); }},
        {"MarksAtTheBoundInWords", [] { return (marksOnLetters(8, 16) + QLatin1Char(' ')).repeated(8000); }},
        {"NoBreakSpaces", [] { return QString::fromUtf8("x\u00a0").repeated(120000); }},
        {"FigureAndNarrowNoBreakSpaces", [] { return QString::fromUtf8("x\u2007y\u202f").repeated(60000); }},
        {"MarksOnLetters", [] { return marksOnLetters(60, 4000); }},
        {"SmallTables1490", [] { return QStringLiteral("<table><tr><td></table>").repeated(1490); }},
        {"WideRowThenManyRows",
         [] {
             // The first row sets the table's width at 2,000 columns and 2,000 rows of one written
             // cell follow. That is 4,000 cells in the text but a grid of 2,001 by 2,000, about
             // four million, so counting the written tags would miss the size.
             return QStringLiteral("<table><tr>") + QStringLiteral("<td>x").repeated(2000) +
                 QStringLiteral("<tr><td>y").repeated(2000) + QStringLiteral("</table>");
         }},
        {"HugeSpans", [] { return QStringLiteral("<table><tr><td colspan=100000 rowspan=100000>x</table>"); }},
        {"PreWithoutLineFeeds", [] { return QStringLiteral("<pre>") + QStringLiteral("ab ").repeated(20000); }},
        {"NowrapStyleAndCell",
         [] {
             // The blanks would normally let the line break, but both the style and the cell's
             // nowrap forbid it, so 60,000 characters count as one run in each place.
             return QStringLiteral("<p style=\"white-space:nowrap\">") + QStringLiteral("ab ").repeated(20000) +
                 QStringLiteral("</p><table><tr><td nowrap>") + QStringLiteral("cd ").repeated(20000);
         }},
        {"MegabyteOfWords", [] { return QStringLiteral("word ").repeated(200000); }},
        {"Mixed",
         [] {
             // The first repeat covers only the end tag and the marker, so one table is opened and
             // 39 end tags are left over. The five tables at the end are nested and stay open,
             // with 2,000 markers in the innermost cell.
             return QStringLiteral("<table><td>") + QString::fromUtf8("x\u00a0").repeated(3000) +
                 QStringLiteral("</table><--!TIMESTAMP!-->").repeated(40) + marksOnLetters(30, 500) +
                 QStringLiteral("<table><tr><td>").repeated(5) + QStringLiteral("<--!TIMESTAMP!-->").repeated(2000);
         }},
    };
}

class HtmlBoundsOnQtsDocument : public ::testing::TestWithParam<HostileShape> {};

TEST_P(HtmlBoundsOnQtsDocument, HoldsTheBoundsOnTheImportedDocument)
{
    // The same limits go into the bounding and into the comparisons below, so the two can't drift
    // apart.
    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    const QString html = line(GetParam().text());
    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(html, limits);
    const QString rendered = KvoTovani::chatLineRender(bounded.html, QDateTime::currentDateTime().addDays(-1));
    // Measured after rendering rather than on bounded.html, so whatever rendering puts in counts
    // against the limits too.
    const support::DocumentShape shape = support::htmlShape(rendered);
    EXPECT_LE(shape.tableDepth, limits.maxTableDepth);
    EXPECT_LE(shape.tables, limits.maxTables);
    EXPECT_LE(shape.cells, limits.maxCells);
    EXPECT_LE(shape.longestRun, limits.text.maxRun);
    EXPECT_LE(shape.clusterMarks, limits.text.maxClusterMarks);
    EXPECT_LE(shape.characters, limits.text.maxCharacters + 1);
    // Bounded visibly, the line's text markers kept for notifications and
    // searches.
    if (bounded.bound != KvoTovani::HtmlBound::Within) {
        EXPECT_TRUE(rendered.contains(QStringLiteral(" [line "))) << bounded.reason.toStdString();
    }
    // Looked up in the bounded text, before rendering. indexOf gives -1 for a marker that is
    // missing, so the second check fails both when the end marker is lost and when it comes before
    // the start.
    const qsizetype start = bounded.html.indexOf(QStringLiteral("<--!TXTS!-->"));
    EXPECT_GE(start, 0);
    EXPECT_GT(bounded.html.indexOf(QStringLiteral("<--!TXTE!-->")), start);
}

// A row's name becomes part of its test's name, so names must be unique within the list and made
// of letters, digits and underscores. The same holds for the other lists here.
INSTANTIATE_TEST_SUITE_P(Shapes, HtmlBoundsOnQtsDocument, ::testing::ValuesIn(hostileShapes()),
                         [](const auto& param) { return param.param.name; });

// Where Qt's import goes on in the block of a closed one, the text after
// it is one line with that block's: shapes of it, and what the fuzz target
// found, under the fuzz target's small bounds.
struct RunOnCase {
    std::string name;
    // Given to boundHtml as it stands, without the markers that line() puts around a text.
    QString html;
};

void PrintTo(const RunOnCase& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<RunOnCase> runOnCases()
{
    // Fifty letters stand before a closed block and fifty after it. Where Qt carries on in the
    // same block, they form one run of 100, which neither half shows by itself.
    const QString a(50, QLatin1Char('a'));
    const QString b(50, QLatin1Char('b'));
    // 120 characters with a blank after every third letter. They form a long run only where the
    // blanks give no place to break, as when the text continues a preformatted block.
    const QString words = QStringLiteral("ccc ").repeated(30);
    // Three marks on a letter and three more after the closed block become six on one cluster if
    // the import joins the two texts.
    const QString marks(3, QChar(0x0301));
    return {
        {"AfterAnEmptyElement", QStringLiteral("<p>") + a + QStringLiteral("</p><b></b>") + b},
        {"AfterAnEmptyTable", QStringLiteral("<p>") + a + QStringLiteral("</p><table><tr></tr></table>") + b},
        {"AfterAMarker", QStringLiteral("<p>") + a + QStringLiteral("</p><--!CNE!--><i></i>") + b},
        {"AfterADiv", QStringLiteral("<div>") + a + QStringLiteral("</div>") + b},
        {"AfterAnAddress", QStringLiteral("<address>") + a + QStringLiteral("</address>") + b},
        {"KeptWholeAfterPre", QStringLiteral("<pre>aaa</pre><b></b>") + words},
        {"KeptWholeAfterAnImage", QStringLiteral("<pre><p>") + a + QStringLiteral("</p></pre><img>") + b},
        {"KeptWholeAcrossALineBreak", QStringLiteral("<pre>a</pre><i></i>") + words + QStringLiteral("<br>") + words},
        // Qt leaves out text between rows, a table without cells and the
        // blanks after it.
        {"BlanksInATable", a + QStringLiteral("<table>\n</table>") + b},
        {"ACaptionWithoutCells", a + QStringLiteral("<table><caption>c</caption></table>") + b},
        {"WordsOfACaption", a + QStringLiteral("<table><caption>c c</caption></table>") + b},
        {"BlanksAfterATableLeftOut", a + QStringLiteral("<table></table>\n <i> </i>") + b},
        {"BlanksAfterATableOnMarks",
         QString::fromUtf8(
             QByteArray::fromBase64("JgAAAAAmdHR0dHR0dHRuYnNwOyYjeDMwMTsmDQ0NDQ0NDQ0NDQ0NDQ0NDQ3/ATx0ZD48dGFibGU+"
                                    "PHRyPjxrZD48dGFibGU+PHRyPg0NDQ0NDQ0NDQ0NDQ0NDQ0NDQ0NDQ0NDQ0NDQ0NDQ0jN2x0"
                                    "bDwvYT4="))},
        {"KeptWholeAfterALineBreakInPre", QStringLiteral("<pre>a<br></pre><table></table>") + words},
        {"KeptWholeAfterAnEmptyPre", QStringLiteral("<pre></pre><b></b>") + words},
        // Every cell of a table's grid is a block, one not written too.
        {"ARaggedTable",
         QStringLiteral("word ").repeated(118) + QStringLiteral("<table><tr><td>a<td>b<td>c<tr><td>d</table>")},
        // Qt's import reads a thin space as a space, and does not break
        // between digits around a space.
        {"DigitsAroundAThinSpace",
         QString(45, QLatin1Char('2')) + QStringLiteral("&thinsp;") + QString(45, QLatin1Char('2'))},
        // Qt's rule for numbers takes away the break after the line
        // separator a "<br>" makes; the layout still ends its line there.
        {"FoundByFuzzingBeforeALineBreak",
         QString::fromUtf8(QByteArray::fromBase64(
             "JmFtcDsmdHR0dHR0dHRsdDtAAAAAAAAAPSZuYjIAAAANPHA8Zm9ybWFtPC9hcHBsZXQ+cDsmbHQ7Jm5ic3A7DQ0NDQ0NDQoJDQ0N"
             "DWRlDQ0NDQ0NDSZhbXA7JnR0dHQADHR0dHRsdDtAIGZyYW1lc3BhY2luZz0AAG5ic3A7DQ08cHJlOmEmYW08L2FwcGxldD5wO5Rs"
             "dDsvc3Bhbj48L3VsPjx0YWJsZZUgYm9yZGVyPTWRMDAgY2VsbHBhZGRpbm49OTANDe+3kQ0AAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAuLmFibGUNDQAAAAAAAAAgYmdjb2xvcj0A"
             "AA0NDQ3/ATx0ZGUNDQ0NPHRhYmxlDQ0NDQ0+PHRyDT48dHI="))},
        // Qt's import reads a paragraph opened in a paragraph, inline
        // elements between, as the end of that paragraph, and the end tags
        // after it as nothing: the text after both runs on.
        {"AParagraphInALinkInAParagraph", QStringLiteral("<p>x<a>y<p>z</p>") + a + QStringLiteral("</a></p>") + b},
        {"AParagraphTwoElementsDeepInAParagraph",
         QStringLiteral("<p>x<span><em>y<p>z</p>") + a + QStringLiteral("</em></span></p>") + b},
        {"MarksJoinTheClusterBefore", QStringLiteral("<p>e") + marks + QStringLiteral("</p><b></b>") + marks},
        {"FoundByFuzzing",
         QString::fromUtf8(QByteArray::fromBase64(
             "PHByZT5hJmFtcDsmbHQ7Jm5ic3A7PHRhYmxlPjx0cj48dGQ+PGFiZXRsPjw8cD48YiBpZD0xPjx0cj48dGQ9PHRhYmxlPjx0cj48dGQ+"
             "PHRhYmxlPiYjeDPQ1jtjYiBpZD0yPjxiIGlkPTM+PGIgaWQ9ND54PC9wPjxwPnk8L3A+PHA+AAAABThiIClkPTI+JWIgaWQ9Mz48YiBp"
             "ZD00Png8L3A8dGFibGU+IGJsZT6Y35jfaCBpPP//////////Pjx0cj48dDx0BwBsZT48dHI+PHBkPjx0YWJsemU+PHRyPmQtPjwtLSws"
             "LCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwsLCwhVElNRWogayBsIG08IA=="))},
    };
}

class TextAfterAClosedBlock : public ::testing::TestWithParam<RunOnCase> {};

TEST_P(TextAfterAClosedBlock, HoldsTheBoundsOnTheImportedDocument)
{
    // These are much smaller than a chat line's limits, so texts of about a hundred characters are
    // enough to reach them.
    const KvoTovani::HtmlLimits limits = support::fuzzHtmlLimits();
    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(GetParam().html, limits);
    // The line's time is a fixed moment, 365 days after the epoch, so the outcome doesn't depend
    // on the day of the run.
    const support::DocumentShape shape =
        support::htmlShape(KvoTovani::chatLineRender(bounded.html, QDateTime::fromSecsSinceEpoch(86400 * 365)));
    EXPECT_LE(shape.longestRun, limits.text.maxRun) << bounded.html.toStdString();
    EXPECT_LE(shape.clusterMarks, limits.text.maxClusterMarks) << bounded.html.toStdString();
    EXPECT_LE(shape.characters, limits.text.maxCharacters + 1);
    // Bounding its own result must find nothing more to do. This fails if a cut, or what is put in
    // its place, breaks a limit again.
    EXPECT_EQ(KvoTovani::boundHtml(bounded.html, limits).bound, KvoTovani::HtmlBound::Within);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TextAfterAClosedBlock, ::testing::ValuesIn(runOnCases()),
                         [](const auto& param) { return param.param.name; });

// Plain fields: what the window shows of each, as its text is laid out.
struct PlainCase {
    std::string name;
    QString text;
    // True if shownText must give the text back unchanged, false if it must cut it.
    bool whole;
};

void PrintTo(const PlainCase& row, std::ostream* out)
{
    *out << row.name;
}

// LongAddress has 1,988 characters without a blank and still has to stay whole, while the address
// of half a million is cut. ManyWords is cut although its words are short, since its 15,000
// characters are too many in total.
std::vector<PlainCase> plainCases()
{
    return {
        {"Nick", QStringLiteral("Vic from Accounts"), true},
        {"LongAddress", QStringLiteral("https://shop.example/orders/") + QStringLiteral("item-and-more/").repeated(140),
         true},
        {"Empty", QString(), true},
        {"MegabyteNick", QString(1024 * 1024, QLatin1Char('n')), false},
        {"AddressOfHalfAMillionCharacters", QStringLiteral("https://a.example/?q=") + QString(500000, QLatin1Char('a')),
         false},
        {"MarksOnALetter", marksOnLetters(3, 4000), false},
        {"NoBreakSpaces", QString::fromUtf8("x\u00a0").repeated(3000), false},
        {"ManyWords", QStringLiteral("word ").repeated(3000), false},
    };
}

class ShownPlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ShownPlainText, HoldsTheBoundsOnTheLaidOutText)
{
    const PlainCase& row = GetParam();
    const QtUtils::TextLimits limits = QtUtils::fieldTextLimits();
    const QString shown = QtUtils::shownText(row.text);
    // Checks both directions: a text marked whole must come back equal, and one that isn't must
    // come back changed.
    EXPECT_EQ(shown == row.text, row.whole);
    if (!row.whole) {
        // A cut text is a beginning of the original followed by a single ellipsis character.
        // Taking that one character off must leave an exact prefix, so nothing before the cut may
        // be altered.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        EXPECT_TRUE(row.text.startsWith(shown.chopped(1)));
    }
    QTextDocument document;
    // Set as plain text, so a field containing tags is measured with them as ordinary characters.
    document.setPlainText(shown);
    const support::DocumentShape shape = support::documentShape(document);
    EXPECT_LE(shape.longestRun, limits.maxRun);
    EXPECT_LE(shape.clusterMarks, limits.maxClusterMarks);
    EXPECT_LE(shape.characters, limits.maxCharacters + 1);
}

INSTANTIATE_TEST_SUITE_P(Fields, ShownPlainText, ::testing::ValuesIn(plainCases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
