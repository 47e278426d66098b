// Small string functions on byte strings: replace, prefix and suffix tests,
// splitting and joining, trimming and ASCII case.
//
// Separator and trim sets are sets of single bytes. Case changes touch ASCII
// letters only; every other byte, 0x80 to 0xFF included, stays as it is. All
// functions are pure (apart from their output arguments) and thread-safe;
// none throws except on allocation failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Replaces every occurrence of `what`, left to right, without rescanning the
// inserted text. True when something was replaced; an empty `what` replaces
// nothing and gives false.
bool replace_all(std::string& text, const std::string& what, const std::string& with);
// True when `text` begins with `prefix` (an empty prefix always matches).
bool starts_with(const std::string& text, const std::string& prefix);
// True when `text` ends with `suffix` (an empty suffix always matches).
bool ends_with(const std::string& text, const std::string& suffix);
// Appends to *out the non-empty pieces of `text` between separator bytes;
// *out is not cleared first.
void get_tokens(std::vector<std::string>* out, const std::string& text, const std::string& separators);
// The pieces with the separator between them.
std::string join_tokens(const std::string& separator, const std::vector<std::string>& pieces);

namespace xstd {

// The non-empty pieces of `text` between separator bytes.
std::vector<std::string> split(const std::string& separators, const std::string& text);
// The pieces with the separator between them.
std::string join(const std::string& separator, const std::vector<std::string>& pieces);
// `text` without its leading and trailing bytes that occur in `characters`.
std::string trim(const std::string& characters, const std::string& text);
// ASCII upper and lower case.
std::string uc(const std::string& text);
std::string lc(const std::string& text);

// Appends the UTF-8 form of a code point up to U+10FFFF; the caller decides
// what to do with code points that may not appear in its text.
void append_utf8(std::string& out, uint32_t code_point);

}  // namespace xstd
