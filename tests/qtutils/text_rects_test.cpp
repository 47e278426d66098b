// Rectangles of text stretches in a wrapped text edit.
#include "core/qtutils_fonts.h"
#include "widgets/qtutils_text_rects.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

class TextRects : public ::testing::Test {
protected:
    void SetUp() override
    {
        edit.setFont(QtUtils::setPointSize(10, QtUtils::makeMonospace(edit.font())));
        edit.setLineWrapMode(QTextEdit::FixedColumnWidth);
        edit.setLineWrapColumnOrWidth(20);
        edit.resize(400, 400);
        edit.setPlainText("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda");
        edit.show();
        layout = edit.document()->firstBlock().layout();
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
    const int end = edit.document()->characterCount() - 1;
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
    EXPECT_GT(edit.cursorRect(at(10)).left(), edit.cursorRect(at(9)).right());
}

TEST_F(TextRects, EndAtTheStartOfAWrappedLineAddsNoRectangle)
{
    QList<QRect> rects;
    QtUtils::getTextRects(&edit, at(0), at(lineStart(1)), rects);
    EXPECT_EQ(rects.size(), 1);
    QtUtils::getTextRects(&edit, at(lineStart(1)), at(lineStart(1)), rects);
    EXPECT_TRUE(rects.isEmpty());
}

TEST_F(TextRects, LinesOutsideTheViewportAreLeftOut)
{
    edit.resize(400, 3 * edit.fontMetrics().lineSpacing());
    const int end = edit.document()->characterCount() - 1;
    QList<QRect> rects;
    QtUtils::getTextRects(&edit, at(0), at(end), rects);
    EXPECT_LT(rects.size(), layout->lineCount());
    EXPECT_FALSE(rects.isEmpty());
    for (const QRect& r : rects)
        EXPECT_TRUE(r.intersects(edit.viewport()->rect()));
}

}  // namespace
