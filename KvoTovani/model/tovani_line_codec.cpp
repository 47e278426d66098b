#include "model/tovani_line_codec.h"

#include "base/xstd-text-hex.h"

#include <QtCore/QUrl>

namespace KvoTovani {

QByteArray encodeLine(const QString& line)
{
    QByteArray bytes = QUrl::toPercentEncoding(line);
    bytes.append("\r\n", 2);
    return bytes;
}

// As urldecode, in one pass into a buffer of the line's size: a line may
// hold megabytes, and it is decoded on the GUI thread (a line of 10 MB took
// about a second appended byte by byte through its copies).
QString decodeLine(const QByteArray& bytes)
{
    QByteArray decoded(bytes.size(), Qt::Uninitialized);
    char* out = decoded.data();
    const char* in = bytes.constData();
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = in[i];
        if (c == '%') {
            if (size - i < 3)
                break;
            *out++ = xstd::pop_hexchar(in[i + 1], in[i + 2]);
            i += 2;
        } else {
            *out++ = c == '+' ? ' ' : c;
        }
    }
    return QString::fromUtf8(decoded.constData(), out - decoded.constData());
}

QList<QString> mapLines(const QMap<QString, QString>& map)
{
    QList<QString> lines;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        lines << it.key() << it.value();
    }
    lines << QString();
    return lines;
}

QString boolLine(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace KvoTovani
