#include "widgets/qtutils_text_rects.h"

#include <QTextEdit>

namespace QtUtils {

namespace {

bool sameLine(const QRect& a, const QRect& b)
{
    return a.top() == b.top() && a.height() == b.height();
}

}  // namespace

void getTextRects(QTextEdit* edit, QTextCursor from, const QTextCursor& to, QList<QRect>& out)
{
    QList<QRect> lines;
    while (from.position() < to.position()) {
        const QRect caret = edit->cursorRect(from);
        if (!lines.isEmpty() && sameLine(lines.last(), caret))
            lines.last() = lines.last().united(caret);
        else
            lines.append(caret);
        if (!from.movePosition(QTextCursor::NextCharacter))
            break;
    }
    if (!lines.isEmpty()) {
        const QRect end = edit->cursorRect(to);
        if (sameLine(lines.last(), end))
            lines.last() = lines.last().united(end);
    }

    out.clear();
    const QRect viewport = edit->viewport()->rect();
    for (const QRect& line : lines)
        if (line.intersects(viewport))
            out.append(line);
}

}  // namespace QtUtils
