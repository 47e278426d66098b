// bruk::http_proxy_detect: reads the web-proxy setting of the transport
// settings ("host[:port]", or "http=host[:port];https=host[:port]") into the
// proxies the HTTP tunnel and the TLS tunnel use. The system's own proxy
// configuration is never read: only the setting text counts, and a proxy
// auto-configuration text is passed through without being evaluated.
//
// Pure apart from its log lines on the "AutoTransport" channel; any thread
// may call it. Throws nothing but allocation failures.
#pragma once

#include <string>

namespace bruk {

// flag is always set to false and host is not used. A proxy without a port
// gets ":8080"; an empty HTTP proxy takes the HTTPS one and the other way
// round. A non-empty setting that names no HTTP proxy becomes the HTTP proxy
// as a whole.
void http_proxy_detect(bool& flag, std::string& http_proxy, std::string& https_proxy, std::string& pac,
                       const std::string& host, const std::string& setting, const std::string& custom_pac);

}  // namespace bruk
