// The transcript's own lookups of where a point lands, checked against the
// layout's full hit test over a grid of points on a transcript of every
// shape of line: paragraphs with margins, links, lists, rules, headings and
// tables (wide, narrow, one after another, with links in cells; as frames
// and as the chat view's objects); and the link and floating-object checks.
#include "app/tovani_chat_line.h"
#include "app/tovani_chat_pane_parts.h"
#include "app/tovani_chat_text_lookup.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextEdit>
#include <gtest/gtest.h>

namespace {

const char* const lines[] = {
    "<b>Vic</b> [12:00]: Where is my parcel number 7? I ordered it last week and it has not come yet, "
    "so I ask again here.",
    "See <a href=\"https://shop.example/track?n=1\">the tracking page</a> for it.",
    "<p>upper</p><p>lower <a href=\"https://a.example/\">link</a></p>",
    "<b>Tom</b>: <table border=\"1\"><tr><td>Order</td><td><a href=\"https://b.example/\">41</a></td></tr>"
    "<tr><td>State</td><td>sent</td></tr></table>",
    "<table border=\"1\" width=\"100%\"><tr><td>wide</td></tr></table><table><tr><td>next</td></tr></table>",
    "<h1>Heading</h1><hr/><ul><li>one</li><li>two</li></ul>",
    "",
    "<table cellpadding=\"8\"><tr><td>a</td><td>b<br/>c</td></tr></table>tail",
    "last <i>line</i>",
};

QTextBlock expectedBlock(const QTextDocument& document, int position)
{
    const QTextBlock block = document.findBlock(position);
    return document.frameAt(block.position()) == document.rootFrame() ? block : QTextBlock();
}

// In a view that keeps tables as the toolkit's own and in the chat's, which
// shows them as objects.
void agreesWithTheLayoutsHitTest(QTextEdit& view)
{
    view.resize(420, 300);
    for (int round = 0; round < 3; ++round) {
        for (const char* html : lines)
            new KvoTovani::ChatLine(QDateTime(QDate(2026, 1, 1), QTime(12, 0)), QString::fromUtf8(html), &view);
    }
    view.show();
    QApplication::processEvents();
    const QTextDocument& document = *view.document();
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const QSizeF size = layout->documentSize();
    int points = 0;
    int blocksAnswered = 0;
    int positionsAnswered = 0;
    for (qreal y = -2; y < size.height() + 4; y += 1.5) {
        for (qreal x = -2; x < size.width() + 4; x += 7) {
            const QPointF point(x, y);
            ++points;
            if (const std::optional<QTextBlock> block = KvoTovani::topLevelBlockAt(document, point)) {
                ++blocksAnswered;
                const int position = layout->hitTest(point, Qt::FuzzyHit);
                EXPECT_EQ(block->position(), expectedBlock(document, position).position())
                    << "at " << x << "," << y << ", layout position " << position;
            }
            if (const std::optional<int> position = KvoTovani::exactPositionAt(document, point)) {
                ++positionsAnswered;
                EXPECT_EQ(*position, layout->hitTest(point, Qt::ExactHit)) << "at " << x << "," << y;
            }
        }
    }
    // Tables, edges and gaps are left to the full test; plain lines are not.
    EXPECT_GT(blocksAnswered, points / 3);
    EXPECT_GT(positionsAnswered, points / 3);

    // A hint changes no answer, whether the mouse moves down line by line,
    // jumps back up, or the hint names no block at all.
    const auto sameAnswers = [&](QPointF point, KvoTovani::BlockHint& hint) {
        const std::optional<QTextBlock> plain = KvoTovani::topLevelBlockAt(document, point);
        const std::optional<QTextBlock> hinted = KvoTovani::topLevelBlockAt(document, point, &hint);
        EXPECT_EQ(plain.has_value(), hinted.has_value()) << "at " << point.x() << "," << point.y();
        if (plain && hinted) {
            EXPECT_EQ(plain->position(), hinted->position()) << "at " << point.x() << "," << point.y();
        }
        EXPECT_EQ(KvoTovani::exactPositionAt(document, point), KvoTovani::exactPositionAt(document, point, &hint))
            << "at " << point.x() << "," << point.y();
    };
    for (const int start : {-1, 0, 1 << 20}) {
        KvoTovani::BlockHint hint{start};
        for (qreal y = -2; y < size.height() + 4; y += 3)
            sameAnswers(QPointF(30, y), hint);
        for (qreal y = size.height() + 4; y > -2; y -= 41)
            sameAnswers(QPointF(30, y), hint);
    }
}

TEST(ChatTextLookup, AgreesWithTheLayoutsHitTest)
{
    {
        SCOPED_TRACE("tables as frames");
        QTextEdit view;
        agreesWithTheLayoutsHitTest(view);
    }
    SCOPED_TRACE("tables as objects");
    KvoTovani::ChatTextWidget view(nullptr);
    agreesWithTheLayoutsHitTest(view);
}

TEST(ChatTextLookup, FindsLinksAndFloatingObjects)
{
    QTextDocument document;
    document.setHtml(QStringLiteral("<p>go <a href=\"https://c.example/\">there</a></p><p>x</p>"));
    const int onLink = document.toPlainText().indexOf(QStringLiteral("there")) + 1;
    EXPECT_EQ(KvoTovani::linkAt(document, onLink), QStringLiteral("https://c.example/"));
    EXPECT_EQ(KvoTovani::linkAt(document, 1), QString());
    EXPECT_EQ(KvoTovani::linkAt(document, -1), QString());
    EXPECT_FALSE(KvoTovani::hasFloatingObject(document, 0, document.characterCount()));

    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    const int from = end.position();
    end.insertHtml(QStringLiteral("<img src=\":/none.png\" width=\"20\" height=\"20\" style=\"float: left\"/>"));
    EXPECT_TRUE(KvoTovani::hasFloatingObject(document, from, document.characterCount()));
}

}  // namespace
