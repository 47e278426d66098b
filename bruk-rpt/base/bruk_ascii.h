// ASCII character classes for byte strings.
//
// Text here is arbitrary bytes in a signed char, so the C library's ctype
// calls (undefined for negative values, locale-dependent otherwise) are never
// used on it: these tests look at ASCII only, and every byte from 0x80 is
// neither a letter nor a digit. All functions are pure and thread-safe.
#pragma once

namespace bruk {

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_upper(c) || is_ascii_lower(c) || is_ascii_digit(c); }

}  // namespace bruk
