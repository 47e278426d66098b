/*
 * Turns bytes into hex digit pairs and back, using the header's lookup for decoding.
 */
#include "base/xstd-text-hex.h"

#include "base/bruk_exception.h"

namespace xstd {

namespace {

const char hex_digits[] = "0123456789abcdef";

}  // namespace

void push_hexchar(std::string& out, char byte)
{
    // Unsigned, so that byte E9 gives indexes 14 and 9, not a negative one.
    const auto value = static_cast<unsigned char>(byte);
    out += hex_digits[value >> 4];
    out += hex_digits[value & 15];
}

std::string hexcode(const std::string& data)
{
    std::string out;
    out.reserve(data.size() * 2);
    for (char c : data)
        push_hexchar(out, c);
    return out;
}

void dehexcode(std::string& text)
{
    if (text.size() % 2 != 0)
        throw bruk::exception::function("dehexcode");
    const size_t half = text.size() / 2;
    // Writing at i never overtakes reading at 2 * i, so no unread digit is lost.
    for (size_t i = 0; i < half; ++i)
        text[i] = pop_hexchar(text[2 * i], text[2 * i + 1]);
    text.resize(half);
}

}  // namespace xstd
