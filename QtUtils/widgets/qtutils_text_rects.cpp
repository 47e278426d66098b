/*
 * Turns a stretch of text into one rectangle per visual line by walking caret positions. Both
 * public functions collect carets with addCaret(), widen the last line with addEnd() and filter
 * with keepVisible(); they differ in where the carets come from.
 */
#include "widgets/qtutils_text_rects.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

namespace QtUtils {

namespace {

bool sameLine(const QRect& a, const QRect& b)
{
    // Left and width are left out because they differ between carets of one line.
    return a.top() == b.top() && a.height() == b.height();
}

void addCaret(QList<QRect>& lines, const QRect& caret)
{
    if (!lines.isEmpty() && sameLine(lines.last(), caret))
        lines.last() = lines.last().united(caret);
    else
        lines.append(caret);
}

void addEnd(QList<QRect>& lines, const QRect& end)
{
    // An end caret on a line of its own is dropped, so a range ending at a line's start does not
    // mark that line.
    if (!lines.isEmpty() && sameLine(lines.last(), end))
        lines.last() = lines.last().united(end);
}

void keepVisible(QTextEdit* edit, const QList<QRect>& lines, QList<QRect>& out)
{
    out.clear();
    const QRect viewport = edit->viewport()->rect();
    for (const QRect& line : lines)
        if (line.intersects(viewport))
            out.append(line);
}

}  // namespace

void getTextRects(QTextEdit* edit, QTextCursor from, const QTextCursor& to, QList<QRect>& out)
{
    QList<QRect> lines;
    // The cursor is a copy, so the caller's stays put. If from is not before to, the result is
    // empty.
    while (from.position() < to.position()) {
        addCaret(lines, edit->cursorRect(from));
        if (!from.movePosition(QTextCursor::NextCharacter))
            break;
    }
    addEnd(lines, edit->cursorRect(to));
    keepVisible(edit, lines, out);
}

void getBlockTextRects(QTextEdit* edit, const QTextBlock& block, QList<QRect>& out)
{
    out.clear();
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout)
        return;
    // The caret as QTextEdit::cursorRect places it, from the same layout.
    const QAbstractTextDocumentLayout* documentLayout = edit->document()->documentLayout();
    bool hasWidth = false;
    int cursorWidth = documentLayout->property("cursorWidth").toInt(&hasWidth);
    if (!hasWidth)
        cursorWidth = 1;
    const QPointF origin = documentLayout->blockBoundingRect(block).topLeft();
    const QScrollBar* horizontal = edit->horizontalScrollBar();
    // In a right-to-left edit the offset counts from the other end: maximum 100 and value 30 give
    // 70.
    const QPoint scrolled(edit->isRightToLeft() ? horizontal->maximum() - horizontal->value() : horizontal->value(),
                          edit->verticalScrollBar()->value());
    auto caret = [&](int position) {
        const QTextLine line = layout->lineForTextPosition(position);
        const QRectF rect = line.isValid()
            ? QRectF(origin.x() + line.cursorToX(position), origin.y() + line.y(), cursorWidth, line.height())
            : QRectF(origin.x(), origin.y(), cursorWidth, 10);
        return rect.toRect().translated(-scrolled);
    };

    // The length includes the block separator: "abc" has length 4, so carets 0 to 2 build the line
    // and caret 3 widens it. An empty block yields nothing.
    const int end = block.length() - 1;
    QList<QRect> lines;
    for (int position = 0; position < end;) {
        addCaret(lines, caret(position));
        // Steps over whole characters, so one made of several code units gets one caret.
        const int next = layout->nextCursorPosition(position, QTextLayout::SkipCharacters);
        // Without progress the loop would never end.
        if (next <= position)
            break;
        position = next;
    }
    addEnd(lines, caret(end));
    keepVisible(edit, lines, out);
}

}  // namespace QtUtils
