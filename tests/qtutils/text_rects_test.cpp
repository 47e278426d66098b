// Rectangles of text stretches in a wrapped text edit.
#include "core/qtutils_fonts.h"
#include "widgets/qtutils_text_rects.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares the rectangles computed for stretches of text with the caret rectangles that QTextEdit
// itself reports. The fixture wraps one paragraph at a fixed column, at() makes cursors into it,
// and lineStart() reads where a visual line begins from the block's layout. The last test uses an
// edit of its own with mixed rich text, and holds the rectangles of whole blocks against those
// computed from cursors.
class TextRects : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.setFont(QtUtils::setPointSize(10, QtUtils::makeMonospace(edit.font())));
        edit.setLineWrapMode(QTextEdit::FixedColumnWidth);
        // In FixedColumnWidth mode this is a number of characters, not pixels, so the line breaks
        // do not depend on the width of the window.
        edit.setLineWrapColumnOrWidth(20);
        edit.resize(400, 400);
        edit.setPlainText("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
        edit.show();
        // Borrowed from the document's first block: a test that replaces the text must fetch the
        // layout again.
        layout = edit.document()->firstBlock().layout();
        // A fatal failure here keeps the test body from running on text that did not wrap.
        ASSERT_GT(layout->lineCount(), 2);
    }

    QTextCursor at(int position)
    {
        QTextCursor cursor(edit.document());
        cursor.setPosition(position);
        return cursor;
    }
    int lineStart(int line) const { return layout->lineAt(line).textStart(); }

    QTextEdit edit;
    QTextLayout* layout = nullptr;
};

TEST_F(TextRects, OneRectanglePerVisualLineReachingTheEnd)
{
    // characterCount() includes the final paragraph separator, so one less is the last position a
    // cursor can take.
    const int end = edit.document()->characterCount() - 1;
    // The list starts with a stray rectangle to show that the call replaces the contents and does
    // not append.
    QList<QRect> rects{QRect(1, 1, 1, 1)};
    QtUtils::getTextRects(&edit, at(0), at(end), rects);
    ASSERT_EQ(rects.size(), layout->lineCount());
    for (int i = 1; i < rects.size(); ++i)
        EXPECT_GT(rects[i].top(), rects[i - 1].top()) << i;
    EXPECT_EQ(rects.first().left(), edit.cursorRect(at(0)).left());
    EXPECT_GE(rects.last().right(), edit.cursorRect(at(end)).left());
}

TEST_F(TextRects, AWordsRectangleCoversItsLastCharacter)
{
    // "beta" is characters 6 to 9; the caret after it is at 10.
    QList<QRect> rects;
    QtUtils::getTextRects(&edit, at(6), at(10), rects);
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects[0].left(), edit.cursorRect(at(6)).left());
    EXPECT_GE(rects[0].right(), edit.cursorRect(at(10)).left());
    // Guards the check above: the caret before the last letter lies wholly left of the one after
    // it, so a rectangle ending at position 9 would be noticed.
    EXPECT_GT(edit.cursorRect(at(10)).left(), edit.cursorRect(at(9)).right());
}

TEST_F(TextRects, EndAtTheStartOfAWrappedLineAddsNoRectangle)
{
    QList<QRect> rects;
    // The end is exclusive. Its caret already sits on the second line, but no character there
    // belongs to the stretch, so an empty rectangle must not appear.
    QtUtils::getTextRects(&edit, at(0), at(lineStart(1)), rects);
    EXPECT_EQ(rects.size(), 1);
    // An empty stretch also clears the rectangle left by the call before.
    QtUtils::getTextRects(&edit, at(lineStart(1)), at(lineStart(1)), rects);
    EXPECT_TRUE(rects.isEmpty());
}

TEST_F(TextRects, LinesOutsideTheViewportAreLeftOut)
{
    // Too low for the whole text once frame and margins are taken off, so some lines fall below
    // the viewport.
    edit.resize(400, 3 * edit.fontMetrics().lineSpacing());
    const int end = edit.document()->characterCount() - 1;
    QList<QRect> rects;
    QtUtils::getTextRects(&edit, at(0), at(end), rects);
    EXPECT_LT(rects.size(), layout->lineCount());
    EXPECT_FALSE(rects.isEmpty());
    // Touching the viewport is enough: a line cut off at the edge still counts.
    for (const QRect& r : rects)
        EXPECT_TRUE(r.intersects(edit.viewport()->rect()));
}

// A whole block's rectangles from its own layout are the ones the carets
// of the edit give, for every kind of block, scrolled or not.
TEST(BlockTextRects, SameAsTheCaretsOfTheEdit)
{
    QTextEdit edit;
    edit.resize(220, 90);
    // Covers an empty paragraph, right-to-left runs, combining accents, a surrogate pair, an
    // indent, mixed font sizes and a list item, where positions and x coordinates are easiest to
    // get wrong.
    edit.setHtml(QString::fromUtf8(
        "<p>alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu</p><p></p>"
        "<p>abc \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd def</p><p dir=\"rtl\">\u05e9\u05dc\u05d5\u05dd 12 "
        "abc</p><p>e\u0301 cafe\u0301 \xf0\x9f\x98\x80 x</p><p style=\"margin-left: 30px\"><b>bold</b> and "
        "<span style=\"font-size: 20pt\">large</span> text</p><ul><li>item one</li></ul><p>last</p>"));
    edit.show();
    const QTextDocument* document = edit.document();
    const int maximum = edit.verticalScrollBar()->maximum();
    // Without a scroll range the three passes below would all test the same position.
    ASSERT_GT(maximum, 0);
    for (const int scroll : {0, maximum / 2, maximum}) {
        edit.verticalScrollBar()->setValue(scroll);
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            SCOPED_TRACE("block " + std::to_string(block.blockNumber()) + " scrolled to " + std::to_string(scroll));
            QTextCursor start(block);
            QTextCursor end(block);
            // Stops before the paragraph separator, so the stretch is the block's own text.
            end.movePosition(QTextCursor::EndOfBlock);
            QList<QRect> expected;
            QtUtils::getTextRects(&edit, start, end, expected);
            QList<QRect> rects{QRect(1, 1, 1, 1)};
            QtUtils::getBlockTextRects(&edit, block, rects);
            // Order and count must match too; for a block scrolled out of view both lists have to
            // agree on being empty.
            EXPECT_EQ(rects, expected);
        }
    }
}

}  // namespace
