#include "core/qtutils_text_resources.h"

#include <QImage>
#include <QTextFormat>

namespace QtUtils {

bool isOwnResource(const QUrl& name)
{
    // ":/..." is no valid URL (a colon before any slash), so only its path holds it.
    return name.scheme() == QLatin1String("qrc") ||
        (name.scheme().isEmpty() && name.path().startsWith(QLatin1Char(':')));
}

QVariant withheldResource()
{
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
}

bool OwnResourcesDocument::namesOutsideResources() const
{
    if (m_askedOutside)
        return true;
    // Images load only when laid out, so they are found by their names.
    for (const QTextFormat& format : allFormats()) {
        for (const int property : {int(QTextFormat::ImageName), int(QTextFormat::BackgroundImageUrl)}) {
            if (format.hasProperty(property) && !isOwnResource(QUrl(format.stringProperty(property))))
                return true;
        }
    }
    return false;
}

QVariant OwnResourcesDocument::loadResource(int type, const QUrl& name)
{
    if (isOwnResource(name))
        return QTextDocument::loadResource(type, name);
    m_askedOutside = true;
    return withheldResource();
}

bool namesOutsideResources(const QString& html)
{
    OwnResourcesDocument document;
    document.setHtml(html);
    return document.namesOutsideResources();
}

}  // namespace QtUtils
