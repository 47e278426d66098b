// The on-screen rectangles of a stretch of text in a text edit, one per
// visual line, in viewport coordinates: from the caret at `from` to the caret
// at `to`, so a line's rectangle covers its last character. The caret at `to`
// only widens the rectangle of its own line; it never adds one. Only
// rectangles that meet the viewport are kept. GUI thread only; nothing throws
// except allocation failures.
//
// getBlockTextRects gives the same for a whole block (its start to its end)
// from the block's own layout, at a cost that does not grow with the
// document: each caret of getTextRects looks its block up again, in time
// that grows with the document.
#pragma once

#include <QList>
#include <QRect>
#include <QTextCursor>

class QTextBlock;
class QTextEdit;

namespace QtUtils {

// out is cleared first.
void getTextRects(QTextEdit* edit, QTextCursor from, const QTextCursor& to, QList<QRect>& out);
// out is cleared first; the block must be of the edit's document.
void getBlockTextRects(QTextEdit* edit, const QTextBlock& block, QList<QRect>& out);

}  // namespace QtUtils
