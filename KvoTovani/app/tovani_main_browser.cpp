// Links that the console shows in a browser of their own: the second
// process that browser mode starts, and what that process does.
#include "app/tovani_main.h"
#include "app/tovani_main_parts.h"

#include "core/qtutils_links.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QUrl>

namespace KvoTovani {

namespace {

bool mayOpen(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

}  // namespace

void webBrowser(const QString& url)
{
    // Links come from servers and visitors: nothing but a web page or a mail
    // link may start a process.
    if (!mayOpen(QUrl(url))) {
        qDebug() << "webBrowser: not opened, only http, https and mailto links are:" << url;
        return;
    }
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("webBrowser"), url});
}

int browseUrl(const QString& url)
{
    // This build embeds no browser, so the page goes to the desktop's
    // opener and the process has nothing left to show.
    QtUtils::openLink(QUrl(url));
    return 0;
}

}  // namespace KvoTovani
