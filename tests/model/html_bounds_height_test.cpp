// Tall lines in large fonts through the program's own bounds, checked
// against what Qt does: the written HTML, laid out by Qt at a narrow and a
// wide pane's width under desktop fonts of several sizes, is no taller than
// the height's bound. Each line is far past the bound in rows of its font.
#include "model/tovani_html_bounds.h"

#include <QtCore/QString>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct TallLine {
    std::string name;
    QString html;
};

void PrintTo(const TallLine& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<TallLine> tallLines()
{
    const QString rows = QStringLiteral("x<br>").repeated(5000);
    const QString feeds = QStringLiteral("x\n").repeated(5000);
    return {
        {"Span48pt", QStringLiteral("<span style=\"font-size:48pt\">") + rows + QStringLiteral("</span>")},
        {"Span48px", QStringLiteral("<span style=\"font-size:48px\">") + rows + QStringLiteral("</span>")},
        {"PreRows", QStringLiteral("<pre>") + feeds + QStringLiteral("</pre>")},
        {"PreRows48pt", QStringLiteral("<pre style=\"font-size:48pt\">") + feeds + QStringLiteral("</pre>")},
        {"CodeRows", QStringLiteral("<code>") + rows + QStringLiteral("</code>")},
        {"HeadingRows", QStringLiteral("<h1>") + rows + QStringLiteral("</h1>")},
        {"Headings", QStringLiteral("<h1>x</h1><h2>x</h2><h3>x</h3>").repeated(2000)},
        {"FontSize7", QStringLiteral("<font size=\"7\">") + rows + QStringLiteral("</font>")},
        {"BigFontInPre", QStringLiteral("<pre><font size=\"+4\">") + feeds + QStringLiteral("</font></pre>")},
        // The largest font at each row's end, after ordinary text.
        {"Mixed", QStringLiteral("x<span style=\"font-size:48pt\">y</span><br>").repeated(4000)},
        {"MixedInParagraphs", QStringLiteral("<p>x <b style=\"font-size:40px\">y</b></p>").repeated(4000)},
        {"SeparatorsAt48pt",
         QStringLiteral("<span style=\"font-size:48pt\">") + QString::fromUtf8("x\u2028").repeated(4000) +
             QStringLiteral("</span>")},
        {"FramedTableRows",
         QStringLiteral("<table border=\"16\" cellpadding=\"16\" cellspacing=\"16\">") +
             QStringLiteral("<tr><td>x</td></tr>").repeated(2000) + QStringLiteral("</table>")},
        {"RowSpansAt48pt",
         QStringLiteral("<span style=\"font-size:48pt\"><table cellpadding=\"16\"><tr><td rowspan=\"4000\">x</td>"
                        "</tr></table></span>")},
    };
}

// A desktop font's size in points: the offscreen platform's own, the
// usual, and a large one.
constexpr int desktopFontPoints[] = {9, 11, 20};

// Narrow enough for a pane beside the chat list, and the fuzz target's.
constexpr int paneWidths[] = {120, 600};

class LineHeightAtItsFont : public ::testing::TestWithParam<std::tuple<TallLine, int>> {
protected:
    void SetUp() override
    {
        QFont font = m_font;
        font.setPointSize(std::get<1>(GetParam()));
        QGuiApplication::setFont(font);
    }
    void TearDown() override { QGuiApplication::setFont(m_font); }

private:
    const QFont m_font = QGuiApplication::font();
};

TEST_P(LineHeightAtItsFont, IsWithinTheBoundAsQtLaysItOut)
{
    const TallLine& row = std::get<0>(GetParam());
    const KvoTovani::HtmlLimits limits = KvoTovani::chatLineLimits();
    const KvoTovani::BoundedHtml bounded = KvoTovani::boundHtml(row.html, limits);
    // Each line is past the bound: it is shortened, not let through whole.
    EXPECT_EQ(bounded.bound, KvoTovani::HtmlBound::Shortened) << bounded.reason.toStdString();
    for (const int width : paneWidths) {
        QTextDocument document;
        document.setTextWidth(width);
        document.setHtml(bounded.html);
        EXPECT_LE(document.documentLayout()->documentSize().height(), limits.maxHeight) << "at " << width << " px";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LineHeightAtItsFont,
                         ::testing::Combine(::testing::ValuesIn(tallLines()), ::testing::ValuesIn(desktopFontPoints)),
                         [](const auto& param) {
                             return std::get<0>(param.param).name + "At" + std::to_string(std::get<1>(param.param)) +
                                 "pt";
                         });

}  // namespace
