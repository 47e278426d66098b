// bruk::url, a parsed URL record, and bruk::mailto, a "mailto:" link builder.
//
// A url holds its path, query parameters and fragment decoded; as_string()
// encodes them again. Parsing never fails: text without a well-formed
// "scheme://" is a relative URL made of path, query and fragment, and a port
// that is no number reads as 0. Both types are plain values, copyable, owned
// by their holder and used by one thread at a time; only allocation throws.
#pragma once

#include "base/bruk_cgi.h"

#include <cstdint>
#include <string>

namespace bruk {

struct url {
    std::string scheme;
    std::string host;
    uint32_t port = 0;
    std::string path;
    cgi_params cgi;
    std::string fragment;

    url() = default;
    explicit url(const std::string& text);

    // True when there is neither scheme nor host nor port.
    bool relative() const;
    // The copy with each change applied: a non-empty value sets that query
    // parameter, an empty value removes it.
    static url add_cgi(url target, const cgi_params& changes);
    std::string as_string() const;
};

// A mail link. The address and the fields are percent-encoded when the link
// is formatted, so no part of them can end the address or start a new field.
struct mailto {
    std::string address;
    std::string subject;
    std::string body;

    std::string as_string() const;
};

}  // namespace bruk
