/*
 * Writes and reads items at the end of a packet, with the format kept in one place: encode builds
 * an integer item in a small array, decode parses one from the packet's last bytes, and the
 * overloads differ only in how they move bytes. Since a count follows its data, a pop reads the
 * count first, checks it against what remains and then takes that many bytes. Items therefore come
 * back in the reverse of the order in which they were pushed.
 */
#include "base/bruk_packet_bytes.h"

#include "base/bruk_exception.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace bruk::packet_bytes {
namespace {

// The longest integer item: eight magnitude bytes and the count byte.
constexpr int longest_int = 9;

struct encoded_int {
    char bytes[longest_int];
    int length;
};

// Example: 300 (0x012C) becomes 2C 01 02, and -300 becomes 2C 01 82. Zero skips the loop and
// leaves the count byte alone.
encoded_int encode(uint64_t magnitude, bool negative)
{
    encoded_int out{};
    int k = 0;
    for (; magnitude != 0; magnitude >>= 8)
        out.bytes[k++] = static_cast<char>(magnitude & 0xFF);
    out.bytes[k] = static_cast<char>(k | (negative ? 0x80 : 0));
    out.length = k + 1;
    return out;
}

// Decodes the integer item that ends a packet of `size` bytes whose last
// min(size, 9) bytes are `tail`; returns the item's length in bytes.
int decode(const unsigned char* tail, int tail_length, int64_t size, int limit, uint64_t largest, bool is_signed,
           uint64_t& value, bool& negative)
{
    if (size == 0)
        throw exception(packet_parse_e);
    int count = tail[tail_length - 1];
    // An unsigned reader keeps bit 7 in the count, so 0x82 means 130 bytes: a parse error in a
    // packet shorter than 131 bytes, otherwise a number too big.
    negative = is_signed && (count & 0x80) != 0;
    if (is_signed)
        count &= 0x7F;
    if (size - 1 < count)
        throw exception(packet_parse_e);
    // Must come before the pointer below is formed, as tail holds at most nine bytes. With a limit
    // of 8 or less, the item always lies inside it.
    if (count > limit)
        throw exception(packet_number_too_big_e);
    value = 0;
    const unsigned char* magnitude = tail + tail_length - 1 - count;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | magnitude[i];
    if (value > largest)
        throw exception(packet_number_too_big_e);
    return count + 1;
}

void check_remaining(int64_t remaining, uint32_t length)
{
    // Compared in 64 bits, because a length such as 4294967295 would turn negative as an int. For
    // a netbuf, passing this check also makes the later casts of the length to int exact.
    if (remaining < static_cast<int64_t>(length))
        throw exception(packet_parse_e);
}

}  // namespace

void push_int(netbuf& packet, uint64_t magnitude, bool negative)
{
    const encoded_int item = encode(magnitude, negative);
    packet.append(item.bytes, item.length);
}

void push_int(std::string& packet, uint64_t magnitude, bool negative)
{
    const encoded_int item = encode(magnitude, negative);
    packet.append(item.bytes, static_cast<size_t>(item.length));
}

uint64_t pop_int(netbuf& packet, int limit, uint64_t largest, bool is_signed, bool& negative)
{
    unsigned char tail[longest_int];
    const int size = packet.size();
    const int tail_length = std::min(size, longest_int);
    packet.copy_back(reinterpret_cast<char*>(tail), tail_length);
    uint64_t value = 0;
    // When decode throws, erase_back is never reached, which is what keeps the packet whole on a
    // failed read.
    packet.erase_back(decode(tail, tail_length, size, limit, largest, is_signed, value, negative));
    return value;
}

uint64_t pop_int(std::string& packet, int limit, uint64_t largest, bool is_signed, bool& negative)
{
    const size_t tail_length = std::min<size_t>(packet.size(), longest_int);
    const auto* tail = reinterpret_cast<const unsigned char*>(packet.data() + packet.size() - tail_length);
    uint64_t value = 0;
    const int used = decode(tail, static_cast<int>(tail_length), static_cast<int64_t>(packet.size()), limit, largest,
                            is_signed, value, negative);
    packet.resize(packet.size() - static_cast<size_t>(used));
    return value;
}

// The bytes and their count go in with one allocation; the room comes after
// the existing bytes, so data inside the packet itself stays valid.
void push_bytes(netbuf& packet, const char* data, size_t length)
{
    const encoded_int count = encode(length, false);
    if (length > static_cast<size_t>(INT_MAX - count.length))
        throw std::bad_alloc();
    char* out = packet.allocate_back(static_cast<int>(length) + count.length);
    // A null data pointer is allowed with length 0, and memcpy must not be given one.
    if (length > 0)
        std::memcpy(out, data, length);
    std::memcpy(out + length, count.bytes, static_cast<size_t>(count.length));
}

void push_bytes(std::string& packet, const char* data, size_t length)
{
    // Checked before the append; push_count would refuse the length too, but only after the bytes
    // had gone in without their count.
    if (length > UINT32_MAX)
        throw std::bad_alloc();
    packet.append(data, length);
    push_count(packet, length);
}

void push_bytes(netbuf& packet, const netbuf& item)
{
    // Taken before the append, since an item that is the packet itself would have grown by the
    // time its count is written.
    const int length = item.size();
    packet.append(item);
    push_count(packet, static_cast<uint64_t>(length));
}

void push_bytes(std::string& packet, const netbuf& item)
{
    const size_t start = packet.size();
    packet.resize(start + static_cast<size_t>(item.size()));
    item.copy_front(packet.data() + start, item.size());
    push_count(packet, static_cast<uint64_t>(item.size()));
}

void pop_bytes(netbuf& packet, std::string& target)
{
    const uint32_t length = pop_count(packet);
    check_remaining(packet.size(), length);
    // Allocated only after the length check, so a false count cannot ask for more memory than the
    // packet has bytes. The target changes only in the final swap.
    std::string bytes(length, '\0');
    packet.take_back(bytes.data(), static_cast<int>(length));
    target.swap(bytes);
}

void pop_bytes(std::string& packet, std::string& target)
{
    const uint32_t length = pop_count(packet);
    check_remaining(static_cast<int64_t>(packet.size()), length);
    const size_t start = packet.size() - length;
    target.assign(packet, start, length);
    packet.resize(start);
}

void pop_bytes(netbuf& packet, netbuf& target)
{
    const uint32_t length = pop_count(packet);
    check_remaining(packet.size(), length);
    const int count = static_cast<int>(length);
    target = netbuf(packet, packet.size() - count, count);
    packet.erase_back(count);
}

void pop_bytes(std::string& packet, netbuf& target)
{
    const uint32_t length = pop_count(packet);
    check_remaining(static_cast<int64_t>(packet.size()), length);
    const size_t start = packet.size() - length;
    // The bytes are taken before the resize cuts them off the packet.
    target = netbuf::from_buffer(packet.data() + start, static_cast<int>(length));
    packet.resize(start);
}

}  // namespace bruk::packet_bytes
