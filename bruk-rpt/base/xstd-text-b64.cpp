#include "base/xstd-text-b64.h"

#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace xstd {

const char* const base64_encoding = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

namespace {

// Digit value + 1 per byte; 0 marks a byte that is no digit (the pad included).
using digit_table = std::array<unsigned char, 256>;

digit_table make_table(const char* alphabet)
{
    digit_table table{};
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i + 1);
    return table;
}

[[noreturn]] void decode_error()
{
    XSTD_THROW("/xstd/base64/decode", "Decode error");
}

unsigned base64_char(const digit_table& table, char c)
{
    const unsigned entry = table[static_cast<unsigned char>(c)];
    if (entry == 0)
        decode_error();
    return entry - 1;
}

}  // namespace

netbuf encode_base64(const char* data, int length, const char* alphabet)
{
    netbuf out;
    if (length <= 0)
        return out;
    const int64_t encoded = (static_cast<int64_t>(length) + 2) / 3 * 4;
    if (encoded > netbuf::whole_length)
        throw bruk::exception::function("encode_base64");
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char* p = out.allocate_back(static_cast<int>(encoded));
    // A private copy of the digits, and each group read before any byte of
    // it is written: stores through `p` can then alias neither, so the loop
    // does not reload them after every byte it writes.
    std::array<char, 64> digits{};
    std::copy_n(alphabet, 64, digits.begin());
    int i = 0;
    for (; length - i >= 3; i += 3) {
        const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        p[0] = digits[group >> 18];
        p[1] = digits[(group >> 12) & 63];
        p[2] = digits[(group >> 6) & 63];
        p[3] = digits[group & 63];
        p += 4;
    }
    if (length - i == 2) {
        *p++ = alphabet[in[i] >> 2];
        *p++ = alphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *p++ = alphabet[(in[i + 1] & 15) << 2];
        *p = alphabet[64];
    } else if (length - i == 1) {
        *p++ = alphabet[in[i] >> 2];
        *p++ = alphabet[(in[i] & 3) << 4];
        *p++ = alphabet[64];
        *p = alphabet[64];
    }
    return out;
}

netbuf encode_base64(const std::string& data, const char* alphabet)
{
    if (data.size() > static_cast<size_t>(netbuf::whole_length))
        throw bruk::exception::function("encode_base64");
    return encode_base64(data.data(), static_cast<int>(data.size()), alphabet);
}

void decode_base64(std::string& text, const char* alphabet)
{
    const digit_table table = make_table(alphabet);
    const char pad = alphabet[64];
    const size_t size = text.size();
    // Through a plain pointer: a byte stored through the string may alias
    // the string's own fields, which the loop would then read again for
    // every byte.
    char* const data = text.data();
    // One or two pads may end a text of whole groups; the digits before
    // them decode as a final group without its pad. A pad anywhere else is
    // no digit.
    size_t end = size;
    if (size % 4 == 0 && size > 0 && data[end - 1] == pad) {
        --end;
        if (data[end - 1] == pad)
            --end;
    }
    size_t in = 0;
    size_t out = 0;
    // Whole groups of four digits: one test for all four (an entry of 0 is
    // no digit).
    while (end - in >= 4) {
        const unsigned e0 = table[static_cast<unsigned char>(data[in])];
        const unsigned e1 = table[static_cast<unsigned char>(data[in + 1])];
        const unsigned e2 = table[static_cast<unsigned char>(data[in + 2])];
        const unsigned e3 = table[static_cast<unsigned char>(data[in + 3])];
        if (e0 == 0 || e1 == 0 || e2 == 0 || e3 == 0)
            decode_error();
        const uint32_t group = ((e0 - 1) << 18) | ((e1 - 1) << 12) | ((e2 - 1) << 6) | (e3 - 1);
        data[out] = static_cast<char>(group >> 16);
        data[out + 1] = static_cast<char>(group >> 8);
        data[out + 2] = static_cast<char>(group);
        in += 4;
        out += 3;
    }
    // A final group without its pad: two or three digits carry one or two
    // bytes; a single digit carries less than a byte and cannot be right.
    const size_t rest = end - in;
    if (rest == 1)
        decode_error();
    if (rest >= 2) {
        const unsigned v0 = base64_char(table, data[in]);
        const unsigned v1 = base64_char(table, data[in + 1]);
        data[out++] = static_cast<char>((v0 << 2) | (v1 >> 4));
        if (rest == 3) {
            const unsigned v2 = base64_char(table, data[in + 2]);
            data[out++] = static_cast<char>(((v1 & 15) << 4) | (v2 >> 2));
        }
    }
    text.resize(out);
}

}  // namespace xstd
