// The on-screen rectangles of a stretch of text in a text edit, one per
// visual line, in viewport coordinates: from the caret at `from` to the caret
// at `to`, so a line's rectangle covers its last character. The caret at `to`
// only widens the rectangle of its own line; it never adds one. Only
// rectangles that meet the viewport are kept. GUI thread only; nothing throws
// except allocation failures.
#pragma once

#include <QList>
#include <QRect>
#include <QTextCursor>

class QTextEdit;

namespace QtUtils {

// out is cleared first.
void getTextRects(QTextEdit* edit, QTextCursor from, const QTextCursor& to, QList<QRect>& out);

}  // namespace QtUtils
