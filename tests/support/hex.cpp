/*
 * Converts each byte to two lower-case hex digits, high half first, and back: byte 0xAF gives
 * "af".
 */
#include "hex.h"

namespace test_support {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    // With i + 1 on the left, an empty text ends the loop at once instead of wrapping size() - 1.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace test_support
