#include "app/tovani_chat_text_lookup.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

namespace KvoTovani {

std::optional<QString> linkAt(const QTextDocument& document, QPointF point)
{
    // The layout's hit test starts at a checkpoint near the point's height;
    // only the block it names is read after it.
    const int position = document.documentLayout()->hitTest(point, Qt::ExactHit);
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

}  // namespace KvoTovani
