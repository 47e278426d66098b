// Lookups in a transcript's document that cost the same in a chat of ten
// lines and of ten thousand: where a point lands, the link under a point,
// and whether a range holds a block with a list marker (a check box) or a
// floating object. Qt's own answers walk the document from its first block
// or every table of it on every mouse move.
//
// A point lands where the layout's own hit test puts it; these answer from
// the block or table at the point's height, found by a binary search over
// the blocks (or at once where it is the hint's block or the one after it),
// and give no answer where only the full test settles it (tables and
// the blocks next to them, margins, beyond the ends). Floating objects may
// lie over any block: with one in the document (see hasFloatingObject) use
// the layout's hit test instead.
//
// With them, the viewport-to-document mapping the view and its hover share.
// Free functions over a document the caller owns; points are in document
// coordinates; a hint is the caller's, one per view and document. GUI thread
// only; nothing throws but allocation.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtGui/QTextBlock>

#include <optional>

class QTextDocument;
class QTextEdit;

namespace KvoTovani {

// The number of the block a caller's last look-up found: the mouse mostly
// stays over one block or moves to the next, which is then found without a
// search. Any number is safe: the block it names is checked before use.
struct BlockHint {
    int number = -1;
};

// The point of the view's document under a point of its viewport, as the
// view maps it itself (scrolled, and mirrored right to left).
QPointF documentPointOf(const QTextEdit& view, QPointF viewportPoint);

// The block outside tables that the layout's fuzzy hit test lands in.
std::optional<QTextBlock> topLevelBlockAt(const QTextDocument& document, QPointF point, BlockHint* hint = nullptr);

// The position of the character exactly under the point, as the layout's
// exact hit test gives it; -1 where there is none.
std::optional<int> exactPositionAt(const QTextDocument& document, QPointF point, BlockHint* hint = nullptr);

// The link target of the character at `position` (from the exact hit test),
// "" where there is no link or no character (-1); no answer where the
// position falls on a block's end, which only the full lookup settles.
std::optional<QString> linkAt(const QTextDocument& document, int position);

// Whether a block touching positions [from, to] carries a list marker.
bool hasMarkerBlock(const QTextDocument& document, int from, int to);

// Whether positions [from, to] hold an object with a frame of its own (an
// image floating left or right).
bool hasFloatingObject(const QTextDocument& document, int from, int to);

}  // namespace KvoTovani
