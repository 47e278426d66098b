// Hexadecimal codec for byte strings.
//
// Digits are written in lower case and read in either case; a byte from 0x80
// is written as its unsigned value. All functions are pure and thread-safe.
// Only dehexcode throws (odd length); every other call accepts any input.
#pragma once

#include <array>
#include <string>

namespace xstd {

namespace detail {

// Each byte's value as a hex digit, 0 for a byte that is none.
inline constexpr std::array<unsigned char, 256> hex_values = [] {
    std::array<unsigned char, 256> values{};
    for (int digit = 0; digit < 10; ++digit)
        values['0' + digit] = static_cast<unsigned char>(digit);
    for (int digit = 0; digit < 6; ++digit) {
        values['a' + digit] = static_cast<unsigned char>(10 + digit);
        values['A' + digit] = static_cast<unsigned char>(10 + digit);
    }
    return values;
}();

}  // namespace detail

// The value of one hex digit; any other character gives 0. Inline and read
// from a table, as is pop_hexchar: the chat lines' decoder reads megabytes
// of escapes with them on the window's thread.
constexpr int dehex(char digit)
{
    return detail::hex_values[static_cast<unsigned char>(digit)];
}
// The byte whose high and low hex digits are given.
constexpr char pop_hexchar(char high, char low)
{
    return static_cast<char>(dehex(high) * 16 + dehex(low));
}
// Appends the byte's two lower-case hex digits, high nibble first.
void push_hexchar(std::string& out, char byte);
// Every byte as two lower-case hex digits.
std::string hexcode(const std::string& data);
// Pairs of hex digits back to bytes, in place. An odd length throws
// ":Error in 'dehexcode'" and leaves the text unchanged.
void dehexcode(std::string& text);

}  // namespace xstd
