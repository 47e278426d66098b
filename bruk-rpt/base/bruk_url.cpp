/*
 * Splits URL text into its parts and joins them again, and builds mail links. The constructor
 * peels scheme, host and port off the front and leaves the rest to the cgi helpers; as_string()
 * goes the opposite way, deciding where a slash must separate host and path.
 */
#include "base/bruk_url.h"

#include "base/bruk_ascii.h"
#include "base/bruk_fmt.h"
#include "base/bruk_urlcode.h"

namespace bruk {

namespace {

bool is_scheme(const std::string& text)
{
    for (char c : text) {
        if (!is_ascii_alnum(c) && c != '_' && c != '-')
            return false;
    }
    return true;
}

}  // namespace

url::url(const std::string& text)
{
    std::string rest = text;
    const size_t separator = rest.find("://");
    if (separator != std::string::npos && is_scheme(rest.substr(0, separator))) {
        scheme = rest.substr(0, separator);
        rest.erase(0, separator + 3);
        const size_t slash = rest.find('/');
        host = rest.substr(0, slash);
        rest.erase(0, slash == std::string::npos ? rest.size() : slash);
        const size_t colon = host.find(':');
        if (colon != std::string::npos) {
            port = destringify<uint32_t>(host.substr(colon + 1));
            host.resize(colon);
        }
    }
    std::string query;
    cgi_parse_path_param(rest, &path, &query, &fragment);
    cgi = cgi_parse_param(query, '&', '=');
}

bool url::relative() const
{
    return scheme.empty() && host.empty() && port == 0;
}

url url::add_cgi(url target, const cgi_params& changes)
{
    for (const auto& [key, value] : changes) {
        if (value.empty())
            target.cgi.erase(key);
        else
            target.cgi[key] = value;
    }
    return target;
}

std::string url::as_string() const
{
    std::string out;
    if (!scheme.empty())
        out += scheme + "://";
    if (!host.empty()) {
        out += host;
        if (port != 0)
            out += ":" + std::to_string(port);
    }
    const std::string query = cgi_get_param(cgi);
    std::string path_text;
    if ((!out.empty() && path.empty() && query.empty() && fragment.empty()) || relative())
        path_text = path;
    else
        path_text = path.starts_with('/') ? path : "/" + path;
    std::string tail;
    cgi_make_path_param(&tail, path_text, query, fragment);
    return out + tail;
}

std::string mailto::as_string() const
{
    // An address keeps what RFC 6068 lets it carry unescaped: "@", the
    // unreserved marks, "," between addresses and the sub-delimiters that
    // cannot start a field ("&", ";" and "=" can, so they are escaped).
    std::string out = "mailto:" + percentencode_keeping(address, "@-.~!$'()*+,:");
    std::string items;
    if (!subject.empty())
        items = "subject=" + percentencode(subject);
    // The body opens the field list when there is no subject, as in "?body=hi", and otherwise
    // follows it after "&".
    if (!body.empty())
        items += (items.empty() ? "body=" : "&body=") + percentencode(body);
    if (!items.empty())
        out += "?" + items;
    return out;
}

}  // namespace bruk
