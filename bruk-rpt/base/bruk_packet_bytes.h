// The byte-level items of the packet format, for both packet buffers
// (netbuf and std::string): integers and byte strings written at the end and
// read back from the end. bruk_packet.h builds every other item on these.
//
// Integer item: the magnitude's bytes, least significant first, only as many
// as the value needs (none for 0), then one count byte holding that number,
// plus 0x80 for a negative value. Byte string: the bytes, then their count as
// an integer item.
//
// Readers throw bruk::exception with bruk::packet_parse_e for malformed or
// truncated input and bruk::packet_number_too_big_e for a number that does not
// fit the target; a failed integer read leaves the buffer as it was. Writers
// throw only std::bad_alloc (also for an item a packet cannot hold). No state;
// safe on different buffers from any thread.
#pragma once

#include "base/bruk_netbuf.h"

#include <concepts>
#include <cstdint>
#include <new>
#include <string>

template <typename B>
concept packet_buffer = std::same_as<B, netbuf> || std::same_as<B, std::string>;

namespace bruk::packet_bytes {

void push_int(netbuf& packet, uint64_t magnitude, bool negative);
void push_int(std::string& packet, uint64_t magnitude, bool negative);

// Pops an integer item of at most `limit` magnitude bytes whose magnitude may
// not exceed `largest`. A signed reader takes bit 7 of the count byte as the
// sign (reported in `negative`); for an unsigned one that bit just makes the
// count too large.
uint64_t pop_int(netbuf& packet, int limit, uint64_t largest, bool is_signed, bool& negative);
uint64_t pop_int(std::string& packet, int limit, uint64_t largest, bool is_signed, bool& negative);

// A byte-string length or a container count: an unsigned 32-bit item.
template <packet_buffer B>
uint32_t pop_count(B& packet)
{
    bool negative = false;
    return static_cast<uint32_t>(pop_int(packet, 4, UINT32_MAX, false, negative));
}

// Larger counts cannot be read back, so they count as a failure to allocate.
template <packet_buffer B>
void push_count(B& packet, uint64_t count)
{
    if (count > UINT32_MAX)
        throw std::bad_alloc();
    push_int(packet, count, false);
}

// Byte-string items. A netbuf item pushed into a netbuf shares its chunks, and
// a netbuf target popped from a netbuf shares the packet's chunks.
void push_bytes(netbuf& packet, const char* data, size_t length);
void push_bytes(std::string& packet, const char* data, size_t length);
void push_bytes(netbuf& packet, const netbuf& item);
void push_bytes(std::string& packet, const netbuf& item);
void pop_bytes(netbuf& packet, std::string& target);
void pop_bytes(std::string& packet, std::string& target);
void pop_bytes(netbuf& packet, netbuf& target);
void pop_bytes(std::string& packet, netbuf& target);

}  // namespace bruk::packet_bytes
