// Shared helpers of the HTTP head tests: feeding bytes into a record and
// reading back what its writer produces.
#pragma once

#include "http/xstd-http.h"

#include <string>

namespace http_test {

inline const char* const parse_error = "/xstd/http/parse:HTTP header parse error";

struct fed {
    bool complete = false;
    std::string rest;
};

// One push of the bytes; rest is only meaningful when complete.
inline fed push(xstd::http& head, const std::string& bytes)
{
    netbuf rest;
    fed result;
    result.complete = head.push(netbuf::from_string(bytes), rest);
    result.rest = rest.to_string();
    return result;
}

inline std::string written(const xstd::http& head)
{
    netbuf out;
    head.pop(out);
    return out.to_string();
}

// A record that reads a request or, with is_request false, a response.
inline xstd::http reader(bool is_request)
{
    xstd::http head;
    head.is_request = is_request;
    return head;
}

}  // namespace http_test
