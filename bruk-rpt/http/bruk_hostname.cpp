/*
 * Splits the gethostname result at its first dot: "pc.example.org" gives "pc" and "example.org".
 */
#include "http/bruk_http_auth.h"

#include "base/bruk_exception.h"

#include <unistd.h>

namespace xstd {

void get_hostname(std::string& host, std::string& domain)
{
    // The last byte stays zero, so a full buffer is still terminated.
    char name[512] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        throw bruk::exception::function("get_hostname");
    const std::string full(name);
    const size_t dot = full.find('.');
    host = full.substr(0, dot);
    domain = dot == std::string::npos ? std::string() : full.substr(dot + 1);
}

}  // namespace xstd
