/*
 * Converts between encoded request texts and their decoded maps or parts. Splitting happens before
 * decoding and joining after encoding, so an escaped separator inside a key, value or path stays
 * data. Both path functions share one slash collapser and pass the query through untouched,
 * leaving it to the map functions.
 */
#include "base/bruk_cgi.h"

#include "base/bruk_mini_char.h"
#include "base/bruk_urlcode.h"

namespace {

// Compacts in place: kept never passes i, so no unread character is overwritten. "a///b" becomes
// "a/b".
void collapse_double_slashes(std::string& text)
{
    size_t kept = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && kept != 0 && text[kept - 1] == '/')
            continue;
        text[kept++] = text[i];
    }
    text.resize(kept);
}

void finish_pair(cgi_params& params, const mini_char<128>& key, const mini_char<128>& value)
{
    if (!key.empty())
        params[urldecode(key)] = urldecode(value);
}

}  // namespace

cgi_params cgi_parse_param(const std::string& text, char pair_separator, char value_separator)
{
    cgi_params params;
    mini_char<128> key;
    mini_char<128> value;
    bool in_value = false;
    for (char c : text) {
        if (c == pair_separator) {
            finish_pair(params, key, value);
            key.clear();
            value.clear();
            in_value = false;
        } else if (in_value) {
            // Only the first value separator of a pair splits it, so a=b=c gives the key a and the
            // value b=c.
            value.append(c);
        } else if (c == value_separator) {
            in_value = true;
        } else {
            key.append(c);
        }
    }
    // The last pair has no separator behind it, so the loop leaves it to be stored here.
    finish_pair(params, key, value);
    return params;
}

std::string cgi_get_param(const cgi_params& params)
{
    std::string out;
    for (const auto& [key, value] : params) {
        if (key.empty())
            continue;
        // Each written item holds at least "=", so an empty out means that this is the first one.
        if (!out.empty())
            out += '&';
        out += urlencode(key);
        out += '=';
        out += urlencode(value);
    }
    return out;
}

void cgi_parse_path_param(const std::string& text, std::string* path, std::string* query, std::string* fragment)
{
    // The outputs are cleared before text is copied, so text must not be one of them.
    for (std::string* wanted : {path, query, fragment}) {
        if (wanted)
            wanted->clear();
    }
    std::string rest = text;
    // The fragment is cut off first, so a question mark inside it starts no query: "/a//b?x=1#y?z"
    // gives "/a/b", "x=1" and "y?z".
    const size_t hash = rest.find('#');
    if (hash != std::string::npos) {
        if (fragment)
            *fragment = percentdecode(rest.substr(hash + 1));
        rest.resize(hash);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        if (query)
            *query = rest.substr(question + 1);
        rest.resize(question);
    }
    if (path) {
        *path = percentdecode(rest);
        collapse_double_slashes(*path);
    }
}

void cgi_make_path_param(std::string* out, const std::string& path, const std::string& query, const std::string& fragment)
{
    if (!path.empty()) {
        *out = percentencode_keeping(path, "/.-");
        collapse_double_slashes(*out);
    }
    if (!query.empty()) {
        *out += '?';
        *out += query;
    }
    if (!fragment.empty()) {
        *out += '#';
        *out += percentencode(fragment);
    }
}

namespace bruk {

void unpack_search_params(cgi_params& params, const std::string& packed)
{
    try {
        for (auto& [key, value] : cgi_parse_param(packed, '&', '='))
            params.emplace(key, std::move(value));
    } catch (...) {
        // Search parameters are a best-effort extra: whatever was added stays.
    }
}

}  // namespace bruk
