// Hex text of bytes and back, for tables of cases written in hex. No test
// framework needed. unhex throws std::invalid_argument on a character that
// is not a hex digit; a trailing odd digit is ignored.
#pragma once

#include <string>

namespace test_support {

// Lower-case hex of the bytes.
std::string hex(const std::string& bytes);

// The bytes of a hex string.
std::string unhex(const std::string& text);

}  // namespace test_support
