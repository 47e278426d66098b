// A small, strict JSON reader for the driver's command arguments.
//
// It reads null, true, false, integers, strings and arrays: the shapes the
// driver's commands take. Objects, fractions, exponents, leading zeros,
// control characters in strings, unknown escapes and trailing text are
// refused with usage_error. A number keeps its literal text so that the
// caller can range-check it exactly. Nesting deeper than 64 arrays is refused.
#pragma once

#include <string>
#include <vector>

namespace brukdrv {

struct json {
    enum class kind { null, boolean, number, string, array };

    kind type = kind::null;
    bool truth = false;
    std::string text;  // a number's literal, or a string's content (UTF-8)
    std::vector<json> items;
};

json parse_json(const std::string& text);
// The text as a JSON string literal: quotes, backslashes and control
// characters escaped, other bytes as they are.
std::string json_quote(const std::string& text);

}  // namespace brukdrv
