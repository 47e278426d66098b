// Hexadecimal codec for byte strings.
//
// Digits are written in lower case and read in either case; a byte from 0x80
// is written as its unsigned value. All functions are pure and thread-safe.
// Only dehexcode throws (odd length); every other call accepts any input.
#pragma once

#include <string>

namespace xstd {

// The value of one hex digit; any other character gives 0.
int dehex(char digit);
// The byte whose high and low hex digits are given.
char pop_hexchar(char high, char low);
// Appends the byte's two lower-case hex digits, high nibble first.
void push_hexchar(std::string& out, char byte);
// Every byte as two lower-case hex digits.
std::string hexcode(const std::string& data);
// Pairs of hex digits back to bytes, in place. An odd length throws
// ":Error in 'dehexcode'" and leaves the text unchanged.
void dehexcode(std::string& text);

}  // namespace xstd
