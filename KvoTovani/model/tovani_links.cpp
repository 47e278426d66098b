/*
 * Merges a chat's encoded parameters into the query of a base URL, and judges by its scheme alone
 * whether a link may be opened.
 */
#include "model/tovani_links.h"

#include "base/bruk_url.h"
#include "core/qtutils_strings.h"

#include <QtCore/QUrl>

namespace KvoTovani {

QString chatInfoUrl(const QString& base, const QString& chat, const QString& notificationParameters)
{
    std::string parameters = "CHAT_HTTP_ID=" + QUrl::toPercentEncoding(chat).toStdString();
    if (!notificationParameters.isEmpty())
        parameters += '&' + QtUtils::toUtf8(notificationParameters);
    const bruk::url url = bruk::url::add_cgi(bruk::url(QtUtils::toUtf8(base)), cgi_parse_param(parameters, '&', '='));
    return QtUtils::fromUtf8(url.as_string());
}

bool isOpenableLink(const QString& link)
{
    // A relative or empty link has no scheme, so it matches none of the three and is refused.
    const QString scheme = QUrl(link).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

}  // namespace KvoTovani
