// Decoding of stored LZMA buffers ("LZMA alone" layout).
//
// A buffer is a 13-byte header followed by the compressed stream: byte 0 the
// properties (lc + 9 * (lp + 5 * pb)), bytes 1 to 4 the dictionary size,
// bytes 5 to 12 the uncompressed size, little-endian. The decoder's window
// is the smaller of the dictionary size and the uncompressed size. Only buffers
// that declare a known size of at most max_lz_size bytes, whose properties
// keep lc + lp at most 4, and whose stream yields exactly the declared size
// are accepted; the size is checked before anything is allocated, so a
// hostile header costs no memory.
//
// Stateless and thread-safe; never throws (allocation failure reports false).
#pragma once

#include <cstdint>
#include <string>

namespace bruk {

inline constexpr uint64_t max_lz_size = uint64_t{256} * 1024 * 1024;

// Decodes `compressed` into `out`. False, with `out` untouched, on any failure.
bool extract_lz_buffer(const std::string& compressed, std::string& out);

}  // namespace bruk
