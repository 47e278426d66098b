/*
 * Encodes into a small stack array first, so either end of the buffer receives the whole number in
 * one call. Decoding walks the buffer's pieces, so a number may straddle two of them, and popping
 * erases bytes only after a complete decode.
 */
#include "base/bruk_varint.h"

#include "base/bruk_exception.h"

namespace bruk {

namespace {

constexpr int longest = 10;

}  // namespace

void vint_push(netbuf& buffer, uint64_t value, bool back)
{
    char bytes[longest];
    int n = 0;
    do {
        const auto group = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        // 300 becomes AC 02: the low group 0x2C with bit 7 set, then 2.
        bytes[n++] = static_cast<char>(value != 0 ? group | 0x80 : group);
    } while (value != 0);
    if (back)
        buffer.append(bytes, n);
    else
        buffer.prepend(bytes, n);
}

bool vint_read_front(const netbuf& buffer, uint64_t& value, int& count)
{
    value = 0;
    count = 0;
    for (netbuf::iterator it(buffer); it.valid(); it.next()) {
        const char* data = nullptr;
        int length = 0;
        it.get(data, length);
        for (int i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            value |= static_cast<uint64_t>(byte & 0x7F) << (7 * count);
            ++count;
            if ((byte & 0x80) == 0)
                return true;
            // Tested after the stop bit, so a tenth byte may still end the number; the shift never
            // exceeds 63.
            if (count == longest)
                throw exception::function("vint_read_front");
        }
    }
    return false;
}

bool vint_pop_front(netbuf& buffer, uint64_t& value)
{
    int count = 0;
    if (!vint_read_front(buffer, value, count))
        return false;
    buffer.erase_front(count);
    return true;
}

}  // namespace bruk
