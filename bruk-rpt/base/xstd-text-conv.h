// Character-set conversion through iconv.
//
// convert() runs one iconv conversion over the whole input in 64 KB output
// blocks, so memory stays bounded for long texts. An incomplete sequence at
// the end of the input is dropped; an invalid or unconvertible sequence is
// skipped (one byte of narrow input, one whole character of wide input) and
// conversion goes on. Only stateless encodings are meant ("UTF-8",
// "UTF-16LE", "wchar_t"): no final flush is made.
//
// Thread-safe: each call opens and closes its own conversion. A character set
// that iconv does not know, or any other conversion error, throws
// ":Error in 'convert'".
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

namespace xstd {

// The shape of iconv itself; tests may pass a stand-in.
using iconv_call = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);

// Appends `in`, read in the `from` character set, to `out` in the `to`
// character set. Instances: narrow to wide and wide to narrow.
template <typename Out, typename In>
void convert(iconv_call call, Out& out, const In& in, const char* to, const char* from);

// Text in the named character set to wide characters.
std::wstring to_wide(const char* charset, const std::string& text);
// Wide characters to the named character set.
std::string from_wide(const char* charset, const std::wstring& text);
// UTF-8 text to wide characters.
std::wstring wide(const std::string& text);
// UTF-8 text to UTF-16 little-endian bytes.
std::string to_utf16le(const std::string& text);

}  // namespace xstd
