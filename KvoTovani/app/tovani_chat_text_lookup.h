// Lookups in a transcript's document that cost the same in a chat of ten
// lines and of ten thousand: the link under a point, and whether a range
// holds a block with a list marker (a check box). Qt's own answers to both
// walk the document from its first block on every mouse move.
//
// Free functions over a document the caller owns; GUI thread only; nothing
// throws but allocation.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QString>

#include <optional>

class QTextDocument;

namespace KvoTovani {

// The link target of the character exactly under `point` (document
// coordinates), "" where there is no link or no character; no answer where
// the point falls on a block's end, which only the full lookup settles.
std::optional<QString> linkAt(const QTextDocument& document, QPointF point);

// Whether a block touching positions [from, to] carries a list marker.
bool hasMarkerBlock(const QTextDocument& document, int from, int to);

}  // namespace KvoTovani
