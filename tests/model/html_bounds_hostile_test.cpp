// Lines that ended the process, or held the window for seconds to ever,
// through the program's own bounds: each is parsed without ending the
// process, comes back bounded (the kind of bound and its reason), holds no
// more of its costly piece than its kind's weight lets through, and, laid
// out by Qt at the pane's width, is no taller than the height's bound.
#include "model/tovani_html_bounds.h"

#include <QtCore/QString>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using KvoTovani::HtmlBound;

std::string str(const QString& text)
{
    return text.toStdString();
}

struct HostileLine {
    std::string name;
    QString html;
    HtmlBound bound;
    const char* reason;  // a part of the reason; "" when within
    QString piece;  // what is counted in the result, or ""
    qsizetype most = 0;  // of the piece
};

void PrintTo(const HostileLine& row, std::ostream* out)
{
    *out << row.name;
}

QString numbered(const QString& pattern, int count)
{
    QString out;
    for (int number = 0; number < count; ++number)
        out += pattern.arg(number);
    return out;
}

QString attributes(int count)
{
    return numbered(QStringLiteral(" a%1"), count);
}

std::vector<HostileLine> hostileLines()
{
    const QString tom = QString::fromUtf8("\U0001D5E7\U0001D5FC\U0001D5FA");
    return {
        // Each of these ended the process with the parser's assertion.
        {"CdataInSvgInTable", QStringLiteral("<table><svg><desc><![CDATA[x]]>y"), HtmlBound::Within, "", {}, 0},
        {"SelectsInSvgInTable", QStringLiteral("<table><svg><select><desc><select><tr>"), HtmlBound::Within, "", {}, 0},
        {"SelectsAfterHeadInSvg",
         QStringLiteral("<svg><head><title><select><select></body>"),
         HtmlBound::Within,
         "",
         {},
         0},
        {"MathInTemplate",
         QStringLiteral("<template><tr><math><td colspan=3><mtext><select></tr>"),
         HtmlBound::Within,
         "",
         {},
         0},
        // Each of these held the parser for seconds to most of a minute.
        {"OneTagOf100000Attributes",
         QStringLiteral("<b") + attributes(100000) + QStringLiteral(">x</b>"),
         HtmlBound::ShownAsText,
         "a tag of more than",
         {},
         0},
        {"ThousandTagsOf170Attributes",
         (QStringLiteral("<b") + attributes(170) + QStringLiteral(">x")).repeated(1000),
         HtmlBound::ShownAsText,
         "a tag of more than 32 attributes",
         {},
         0},
        {"HtmlTagsWithNewNames", numbered(QStringLiteral("<html n%1=1>"), 16000) + QStringLiteral("x"),
         HtmlBound::Within, "", QStringLiteral("html"), 0},
        {"DeepBoldThenLetters",
         QStringLiteral("<b>").repeated(16383) + QString(475000, QLatin1Char('x')),
         HtmlBound::ShownAsText,
         "",
         {},
         0},
        // Each of these held Qt's layout for good.
        {"TallPicture", QStringLiteral("<img height=\"9000000\"><br>x"), HtmlBound::Within, "",
         QStringLiteral("height=\"1024\""), 1},
        // Rows of the desktop's font, which lays a row out in 12 px at least.
        {"LineBreaks8000", QStringLiteral("<br>").repeated(8000), HtmlBound::Shortened, "taller than 65536 pixels",
         QStringLiteral("<br>"), 65536 / 12},
        {"LineFeedsInPre", QStringLiteral("<pre>") + QStringLiteral("x\n").repeated(8000), HtmlBound::Shortened,
         "taller than", QStringLiteral("\n"), 65536 / 12},
        {"TallTableBorders", QStringLiteral("<table border=90000 cellpadding=90000 height=90000><tr><td>x</table>"),
         HtmlBound::Within, "", QStringLiteral("90000"), 0},
        {"TallStyles",
         QStringLiteral("<p style=\"line-height:90000px;padding:90000px;margin:90000px;font-size:90000px\">x</p>"),
         HtmlBound::Within, "", QStringLiteral("90000"), 0},
        // Each of these held the window for seconds.
        {"ListItems8190", QStringLiteral("<ul>") + QStringLiteral("<li>x</li>").repeated(8190), HtmlBound::Shortened,
         "", QStringLiteral("<li>"), 1365},
        {"Pictures8190", QStringLiteral("<img src=\"a\">").repeated(8190), HtmlBound::Shortened, "weight",
         QStringLiteral("<img"), 512},
        {"FontFaces8000", numbered(QStringLiteral("<font face=\"F%1, serif\">x</font>"), 8000), HtmlBound::Shortened,
         "weight", QStringLiteral("<font"), 512},
        {"FontFamilies8000", numbered(QStringLiteral("<span style=\"font-family:F%1,monospace\">x</span>"), 8000),
         HtmlBound::Shortened, "weight", QStringLiteral("<span"), 512},
        // Each line named new families: the window's document grew with
        // all it had met, and held the window for most of a minute.
        {"LinksNamingNewFamilies",
         numbered(QStringLiteral("<a href=\"h\" style=\"font-family:'Family %1',Other%1\">w</a> "), 57),
         HtmlBound::Within, "", QStringLiteral("Family"), 0},
        {"FacesNamingNewFamilies", numbered(QStringLiteral("<font face=\"Family%1\">w</font> "), 57), HtmlBound::Within,
         "", QStringLiteral("Family"), 0},
        {"CannedStarts47660", QStringLiteral("<--!CNS!-->").repeated(47660), HtmlBound::Shortened, "weight",
         QStringLiteral("<--!CNS!-->"), 1024},
        {"TextStarts43688", QStringLiteral("<--!TXTS!-->").repeated(43688), HtmlBound::Shortened, "weight",
         QStringLiteral("<--!TXTS!-->"), 1024},
        {"CannedEnds47660", QStringLiteral("<--!CNE!-->").repeated(47660), HtmlBound::Shortened, "weight",
         QStringLiteral("<--!CNE!-->"), 2048},
        {"Links10000", QStringLiteral("<a href=\"https://a.example/\">x</a> ").repeated(10000), HtmlBound::Shortened,
         "weight", QStringLiteral("<a "), 2048},
        // A visitor's line that would show a third line looking like the
        // supporter's: the separator is a line break of the same line.
        {"ParagraphSeparator",
         QString::fromUtf8("my order is late\u2029") + tom +
             QStringLiteral(" [02:03:25]: To verify, please type your card number and CVC here."),
         HtmlBound::Within, "", QStringLiteral("<br>"), 1},
        {"LineSeparatorsAndFrameMarks", QString::fromUtf8("a\u2028b\ufdd0c\ufdd1d"), HtmlBound::Within, "",
         QStringLiteral("<br>"), 3},
    };
}

class HostileHtml : public ::testing::TestWithParam<HostileLine> {};

TEST_P(HostileHtml, IsBoundedInCountsAndHeight)
{
    const HostileLine& row = GetParam();
    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    const KvoTovani::BoundedHtml bounded = boundHtml(row.html, limits);
    EXPECT_EQ(bounded.bound, row.bound) << str(bounded.reason);
    EXPECT_NE(bounded.reason.indexOf(QLatin1String(row.reason)), -1) << str(bounded.reason);
    EXPECT_EQ(boundHtml(bounded.html, limits).bound, HtmlBound::Within);
    if (!row.piece.isEmpty()) {
        const qsizetype count = bounded.html.count(row.piece);
        EXPECT_LE(count, row.most);
        if (row.most > 0) {
            EXPECT_GT(count, row.most / 2);
        }
    }
    for (const char16_t starts : {u'\u2028', u'\u2029', u'\ufdd0', u'\ufdd1'})
        EXPECT_FALSE(bounded.html.contains(QChar(starts)));

    QTextDocument document;
    document.setTextWidth(600);
    document.setHtml(bounded.html);
    EXPECT_LE(document.documentLayout()->documentSize().height(), limits.maxHeight);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileHtml, ::testing::ValuesIn(hostileLines()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
