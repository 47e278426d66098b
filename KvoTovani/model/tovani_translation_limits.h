// The bounds of a translation set a server sends (tovani_limits.h), checked
// on its stored form before anything is decoded into maps: the unpacked size
// the LZMA header declares, then the texts the packet holds, counted by
// walking it without building the set. A set of 3,000,000 one-letter texts
// is half a megabyte on the wire and two gigabytes decoded, and a stored set
// is decoded again at every start.
//
// Pure functions of their arguments and protocolLimits(); GUI thread (for
// the limits); nothing throws but allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace KvoTovani {

// The unpacked size an LZMA buffer declares, or none when its header is no
// buffer the decoder takes (too short, properties out of range, an unknown
// size or one past the decoder's limit): that one fails as not decoding.
std::optional<uint64_t> declaredUnpackedSize(const std::string& compressed);

// The texts of an unpacked translation set's packet (translations, aliases,
// language attributes, language data items), counted up to `stopAbove` + 1;
// none when the packet is malformed.
std::optional<int64_t> translationTextCount(const std::string& packet, int64_t stopAbove);

}  // namespace KvoTovani
