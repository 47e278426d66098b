// The varint codec: unsigned LEB128 numbers read from the front of a stream
// (the multiplexer's frame headers).
//
// A value is written as groups of 7 bits, least significant group first, one
// group per byte; bit 7 is set on every byte but the last. 0 is the one byte
// 00; a 64-bit value takes at most 10 bytes.
//
// An unfinished varint is not an error (the caller waits for more bytes); a
// tenth byte with bit 7 set throws bruk::exception::function("vint_read_front").
// No state; safe on different buffers from any thread.
#pragma once

#include "base/bruk_exception.h"
#include "base/bruk_netbuf.h"

#include <cstdint>

namespace bruk {

// Writes the value's bytes at the end of the buffer (back) or in front of it.
void vint_push(netbuf& buffer, uint64_t value, bool back);

// Decodes the varint at the front without removing it: true with the value and
// its byte count; false when the buffer ends first (value and count then
// describe the bytes seen and must not be used).
bool vint_read_front(const netbuf& buffer, uint64_t& value, int& count);

// vint_read_front, then on success erases the varint's bytes.
bool vint_pop_front(netbuf& buffer, uint64_t& value);

}  // namespace bruk
