// Base64 codec (RFC 4648) over a caller-chosen alphabet.
//
// An alphabet is a 65-character string: characters 0 to 63 are the digits,
// character 64 is the pad; base64_encoding is the standard one. Encoding pads
// and inserts no line breaks. Decoding accepts padded text and also a final
// group of 2 or 3 digits without its pad; a bad character, a misplaced pad or
// a lone final digit throws "/xstd/base64/decode:Decode error", leaving the
// text partly overwritten. Input whose encoding would not fit in one buffer
// (above 2147483647 bytes) throws ":Error in 'encode_base64'". All functions
// are thread-safe.
#pragma once

#include "base/bruk_netbuf.h"

#include <string>

namespace xstd {

extern const char* const base64_encoding;

netbuf encode_base64(const char* data, int length, const char* alphabet);
netbuf encode_base64(const std::string& data, const char* alphabet);
// Replaces the base64 text by the bytes it encodes.
void decode_base64(std::string& text, const char* alphabet);

}  // namespace xstd
