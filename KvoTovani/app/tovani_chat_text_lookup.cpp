#include "app/tovani_chat_text_lookup.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

namespace KvoTovani {

namespace {

// Rounding in the layout's fixed-point numbers makes a point on an edge go
// either way; within this distance of one the full test decides.
constexpr qreal edge = 1.0;

// The table directly in the root frame that holds `block`, or null for a
// block of the root frame itself.
QTextFrame* outerFrameOf(const QTextDocument& document, const QTextBlock& block)
{
    QTextFrame* const root = document.rootFrame();
    QTextFrame* frame = document.frameAt(block.position());
    if (!frame || frame == root)
        return nullptr;
    while (frame->parentFrame() && frame->parentFrame() != root)
        frame = frame->parentFrame();
    return frame;
}

// The root-frame block's text, where the layout tests the point's height.
QRectF textRect(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    return layout->boundingRect().translated(layout->position());
}

bool strictlyWithin(qreal value, qreal low, qreal high)
{
    return value > low + edge && value < high - edge;
}

// An empty block right before a table, which the layout's hit test passes by.
bool isEmptyBeforeTable(const QTextDocument& document, const QTextBlock& block)
{
    if (block.length() != 1)
        return false;
    const QTextBlock next = block.next();
    return next.isValid() && outerFrameOf(document, next) != nullptr;
}

// Whether `block` is the last whose top lies at or above `y`.
bool isLastAbove(const QAbstractTextDocumentLayout& layout, const QTextBlock& block, qreal y)
{
    if (!block.isValid() || layout.blockBoundingRect(block).top() > y)
        return false;
    const QTextBlock next = block.next();
    return !next.isValid() || layout.blockBoundingRect(next).top() > y;
}

// The last block whose top lies at or above `y` (document order; the blocks
// of a table are out of order only among themselves).
QTextBlock lastBlockAbove(const QTextDocument& document, qreal y, BlockHint* hint)
{
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (hint) {
        const QTextBlock before = document.findBlockByNumber(hint->number);
        for (const QTextBlock& near : {before, before.isValid() ? before.next() : QTextBlock()}) {
            if (isLastAbove(*layout, near, y)) {
                hint->number = near.blockNumber();
                return near;
            }
        }
    }
    int low = 0;
    int high = document.blockCount() - 1;
    int found = -1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (layout->blockBoundingRect(document.findBlockByNumber(middle)).top() <= y) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    if (hint)
        hint->number = found;
    return found < 0 ? QTextBlock() : document.findBlockByNumber(found);
}

// The block outside tables whose text spans the point's height, when the
// layout's hit test plainly settles there; tables and their neighbours,
// where the layout's choice is its own, are left to it.
std::optional<QTextBlock> plainBlockAt(const QTextDocument& document, QPointF point, BlockHint* hint)
{
    // Only Qt's own layout is known to hit-test this way.
    const QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout || !layout->inherits("QTextDocumentLayout") || document.pageSize().isNull())
        return std::nullopt;
    const QTextBlock block = lastBlockAbove(document, point.y(), hint);
    if (!block.isValid() || outerFrameOf(document, block))
        return std::nullopt;
    const QRectF text = textRect(block);
    // A block right after a table may be laid out over its end.
    if (!strictlyWithin(point.y(), text.top(), text.bottom()) || isEmptyBeforeTable(document, block) ||
        outerFrameOf(document, block.previous()))
        return std::nullopt;
    return block;
}

// The position under the point within one block's lines, or -1.
int exactInBlock(const QTextBlock& block, QPointF inLayout)
{
    const QTextLayout* layout = block.layout();
    for (int index = 0; index < layout->lineCount(); ++index) {
        const QTextLine line = layout->lineAt(index);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > inLayout.y() || rect.bottom() <= inLayout.y())
            continue;
        if (rect.left() > inLayout.x() || rect.right() < inLayout.x())
            return -1;
        return block.position() + line.xToCursor(inLayout.x(), QTextLine::CursorOnCharacter);
    }
    return -1;
}

}  // namespace

QPointF documentPointOf(const QTextEdit& view, QPointF viewportPoint)
{
    const QScrollBar* horizontal = view.horizontalScrollBar();
    const int x = view.isRightToLeft() ? horizontal->maximum() - horizontal->value() : horizontal->value();
    return viewportPoint + QPointF(x, view.verticalScrollBar()->value());
}

std::optional<QTextBlock> topLevelBlockAt(const QTextDocument& document, QPointF point, BlockHint* hint)
{
    return plainBlockAt(document, point, hint);
}

std::optional<int> exactPositionAt(const QTextDocument& document, QPointF point, BlockHint* hint)
{
    const std::optional<QTextBlock> block = plainBlockAt(document, point, hint);
    if (!block)
        return std::nullopt;
    return exactInBlock(*block, point - block->layout()->position());
}

std::optional<QString> linkAt(const QTextDocument& document, int position)
{
    if (position < 0)
        return QString();
    const QTextBlock block = document.findBlock(position);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position))
            return fragment.charFormat().anchorHref();
    }
    return std::nullopt;
}

bool hasMarkerBlock(const QTextDocument& document, int from, int to)
{
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        if (block.blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker)
            return true;
    }
    return false;
}

bool hasFloatingObject(const QTextDocument& document, int from, int to)
{
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const auto* frame = qobject_cast<QTextFrame*>(document.objectForFormat(it.fragment().charFormat()));
            if (frame && frame->firstPosition() > frame->lastPosition())
                return true;
        }
    }
    return false;
}

}  // namespace KvoTovani
