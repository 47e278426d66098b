/*
 * Compares a URL's scheme with three allowed ones before passing its encoded text to the desktop,
 * and turns a std::exception from that call into false.
 */
#include "core/qtutils_links.h"

#include "base/bruk_exception.h"
#include "base/bruk_process.h"

#include <QDebug>
#include <QUrl>

namespace QtUtils {

bool openLink(const QUrl& url)
{
    // A relative URL has an empty scheme, so it matches none of the three and is refused too.
    const QString scheme = url.scheme().toLower();
    const QByteArray encoded = url.toEncoded();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
        qDebug().noquote() << "Link not opened, scheme not allowed:" << QString::fromUtf8(encoded);
        return false;
    }
    try {
        bruk::generic_open(encoded.toStdString());
        return true;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Link not opened:" << QString::fromUtf8(encoded) << e.what();
        return false;
    }
}

}  // namespace QtUtils
