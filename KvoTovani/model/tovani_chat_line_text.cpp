#include "model/tovani_chat_line_text.h"

#include <QtCore5Compat/QRegExp>

namespace KvoTovani {

QString chatLineExtractHtml(const QString& html)
{
    QRegExp text(QStringLiteral(".*<--!TXTS!-->(.*)<--!TXTE!-->.*"), Qt::CaseSensitive, QRegExp::RegExp);
    return text.exactMatch(html) ? text.cap(1) : QString();
}

}  // namespace KvoTovani
