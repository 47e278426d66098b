#include "model/tovani_line_codec.h"

#include "base/bruk_urlcode.h"
#include "core/qtutils_strings.h"

#include <QtCore/QUrl>

#include <string>

namespace KvoTovani {

QByteArray encodeLine(const QString& line)
{
    QByteArray bytes = QUrl::toPercentEncoding(line);
    bytes.append("\r\n", 2);
    return bytes;
}

QString decodeLine(const QByteArray& bytes)
{
    const std::string decoded = urldecode(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return QtUtils::fromUtf8(decoded);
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
