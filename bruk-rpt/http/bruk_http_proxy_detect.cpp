/*
 * Turns one setting text into an HTTP and an HTTPS proxy, each standing in for the other when
 * empty. Ports are added before that exchange, so a copied proxy already has its port. With an
 * empty setting, the values the caller passed in take part in the exchange unchanged.
 */
#include "http/bruk_http_proxy_detect.h"

#include "base/bruk_errlog.h"
#include "base/xstd-text.h"

namespace bruk {

namespace {

std::string with_default_proxy_port(const std::string& proxy)
{
    // Empty must stay empty, or the fallback between the two proxies would not see it.
    if (proxy.empty() || proxy.find(':') != std::string::npos)
        return proxy;
    return proxy + ":8080";
}

}  // namespace

void http_proxy_detect(bool& flag, std::string& http_proxy, std::string& https_proxy, std::string& pac,
                       const std::string&, const std::string& setting, const std::string& custom_pac)
{
    const fmt_dbg log("AutoTransport", true);
    flag = false;
    if (!custom_pac.empty())
        pac = custom_pac;
    if (!setting.empty()) {
        log.fmt_verbose("Resolving HTTP proxy setting: [%1%]", setting);
        std::string http;
        std::string https;
        for (const std::string& entry : xstd::split(";", setting)) {
            // "http=a;https=b:3128" ends as "a:8080" and "b:3128". Other keys are ignored, and a
            // repeated key keeps its last value.
            const std::vector<std::string> pieces = xstd::split("=", entry);
            if (pieces.size() == 1)
                http = pieces[0];
            else if (pieces.size() == 2 && pieces[0] == "http")
                http = pieces[1];
            else if (pieces.size() == 2 && pieces[0] == "https")
                https = pieces[1];
        }
        if (http.empty())
            http = setting;
        http_proxy = with_default_proxy_port(http);
        https_proxy = with_default_proxy_port(https);
    }
    if (http_proxy.empty())
        http_proxy = https_proxy;
    if (https_proxy.empty())
        https_proxy = http_proxy;
    if (!http_proxy.empty())
        log.fmt_verbose("HTTP proxy: %1%", http_proxy);
    if (!https_proxy.empty())
        log.fmt_verbose("HTTPS proxy: %1%", https_proxy);
}

}  // namespace bruk
