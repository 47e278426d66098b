// CGI query maps and path?query#fragment texts.
//
// Query maps are ordered maps from decoded key to decoded value. Parsing never
// fails: a pair with an empty key is dropped, a key without a value separator
// gets an empty value, and a later pair overwrites an earlier one with the
// same key. All functions are thread-safe; only allocation can throw
// (unpack_search_params swallows even that).
#pragma once

#include <map>
#include <string>

using cgi_params = std::map<std::string, std::string>;

// Splits text such as k=v&k=v into a map; keys and values are urldecoded.
cgi_params cgi_parse_param(const std::string& text, char pair_separator, char value_separator);
// key=value items in key order joined by "&", urlencoded; empty keys skipped.
std::string cgi_get_param(const cgi_params& params);
// Splits path?query#fragment. The path and fragment are percent-decoded
// (repeated slashes in the path become one), the query is left encoded for
// cgi_parse_param. Each output may be null when it is not wanted.
void cgi_parse_path_param(const std::string& text, std::string* path, std::string* query, std::string* fragment);
// The inverse: *out becomes the escaped path (letters, digits, "/", ".",
// "-" and "_" kept, repeated slashes collapsed), then "?" and the query as
// given, then "#" and the escaped fragment, each only when not empty.
void cgi_make_path_param(std::string* out, const std::string& path, const std::string& query, const std::string& fragment);

namespace bruk {

// Adds the pairs of the packed k=v&k=v text whose keys `params` lacks yet;
// existing keys keep their values. Never throws.
void unpack_search_params(cgi_params& params, const std::string& packed);

}  // namespace bruk
