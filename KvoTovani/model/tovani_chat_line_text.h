// The text work on the server's HTML of one chat line that needs no view.
//
// The server marks the text proper of a line with "<--!TXTS!-->" and
// "<--!TXTE!-->" (case-sensitive); the whole HTML must match, greedily, so
// the text runs from the first start marker to the last end marker.
// Pure functions over values; GUI thread (QRegExp is not shared); nothing
// throws but allocation.
#pragma once

#include <QtCore/QString>

namespace KvoTovani {

// The HTML between the text markers, or "" without them.
QString chatLineExtractHtml(const QString& html);

}  // namespace KvoTovani
