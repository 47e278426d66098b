// The plain text of bounded HTML (as tovani_html_bounds.h writes it), read
// without a document: rows as line feeds (a line break, the start or end of
// a block), a cell or a picture as a blank, white space folded outside
// "pre", the entities Qt's rich text writes read back, tags left out; and
// where each of the chat line's markers (tovani_html_markers.h) stands in
// that text. Linear in the HTML, so the GUI thread may read any line so,
// and the layout gate's simplified lines are made of it.
//
// Pure functions over values, any thread. Nothing throws but allocation.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <utility>
#include <vector>

namespace KvoTovani {

struct HtmlPlainText {
    QString text;
    // Where each marker stands in the text, and which of lineMarkers it is.
    std::vector<std::pair<qsizetype, int>> markers;
};

// With maxText, the text stops once it is longer than that (one more
// character says there is more), and only the markers after it are read,
// each standing at its end.
HtmlPlainText readHtmlPlainText(QStringView html, qsizetype maxText = -1);

// The plain text as above, whole, the chat line's markers left out and the
// blanks and rows it ends with dropped.
QString htmlPlainText(const QString& html);

}  // namespace KvoTovani
