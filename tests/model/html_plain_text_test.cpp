#include "model/tovani_html_markers.h"
#include "model/tovani_html_plain_text.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PlainCase {
    const char* name;
    QString html;
    QString text;
};

void PrintTo(const PlainCase& row, std::ostream* out)
{
    *out << row.name;
}

class PlainTextOfTags : public ::testing::TestWithParam<PlainCase> {};

// Tags are named in any case and read as Qt's import reads them, lowered:
// a letter beyond ASCII that lowers to an element's is that element's, one
// that does not leaves the tag no element of those that make rows. The
// entities Qt writes are read back.
TEST_P(PlainTextOfTags, ReadsTheirNamesLowered)
{
    EXPECT_EQ(KvoTovani::readHtmlPlainText(GetParam().html).text, GetParam().text);
}

const PlainCase plainCases[] = {
    {"BreakInCapitals", QStringLiteral("A<BR>b"), QStringLiteral("A\nb")},
    {"RowsInMixedCase", QStringLiteral("<P>a</P><Div>b</dIV>c"), QStringLiteral("a\nb\nc")},
    {"CellsAndPictures", QStringLiteral("<TD>a</TD><Td>b</td><IMG src=\"x\">c"), QStringLiteral("a b c")},
    {"PreformattedKeepsBlanks", QStringLiteral("<PRE>a  b</Pre>c  d"), QStringLiteral("a  b\nc d")},
    {"LongerNameIsNone", QStringLiteral("<PREx>a  b<brr>c"), QStringLiteral("a bc")},
    // U+212A KELVIN SIGN lowers to 'k'.
    {"KelvinSignLowersToK", QStringLiteral("a<BLOC\u212AQUOTE>b"), QStringLiteral("a\nb")},
    // U+017F LATIN SMALL LETTER LONG S is lower case already; it only folds to 's'.
    {"LongSIsNoS", QStringLiteral("a<addre\u017Fs>b"), QStringLiteral("ab")},
    // U+0130 lowers to 'i' and a combining dot.
    {"DottedCapitalIIsNoI", QStringLiteral("a<L\u0130>b"), QStringLiteral("ab")},
    // An entity is read up to its ';' twelve characters on at most.
    {"EntitiesAtTheirLongest", QStringLiteral("&#0000000065;&#00000000065;&nbsp;&amp"),
     QStringLiteral("A&#00000000065;\u00a0&amp")},
    {"AmpersandsWithoutSemicolon",
     QStringLiteral("&#x&#x&lt&#x41") + QString(20, QLatin1Char('x')) + QStringLiteral(";"),
     QStringLiteral("&#x&#x&lt&#x41") + QString(20, QLatin1Char('x')) + QStringLiteral(";")},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlainTextOfTags, ::testing::ValuesIn(plainCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Past the text asked for, what stands between tags is passed over, and
// the markers after it are found still, whatever lies between them.
TEST(PlainTextPastItsLength, FindsTheMarkersBehindTextTagsAndEntities)
{
    const QString html = QStringLiteral("abcdef&amp;gh<--!TXTE!-->ij<b>k&lt;</b>l<--!CNS!-->m<--!CNE!-->");
    const KvoTovani::HtmlPlainText start = KvoTovani::readHtmlPlainText(html, 3);
    EXPECT_EQ(start.text, QStringLiteral("abcd"));
    ASSERT_EQ(start.markers.size(), 3u);
    for (const auto& [at, marker] : start.markers)
        EXPECT_EQ(at, 4);
    EXPECT_EQ(start.markers[0].second, KvoTovani::lineMarkerAt(html, html.indexOf(QStringLiteral("<--!TXTE"))));
    EXPECT_EQ(start.markers[2].second, KvoTovani::lineMarkerAt(html, html.indexOf(QStringLiteral("<--!CNE"))));
}

}  // namespace
