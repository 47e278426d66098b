// MD4 (RFC 1320), MD5 (RFC 1321) and SHA-512 (FIPS 180-2) digests.
//
// Digests are raw bytes in a std::string (16 for MD4 and MD5, 64 for
// SHA-512); xstd::hexcode gives their text form. The one-call functions keep
// their state on the stack and are thread-safe. An md5 or sha512 object owns
// its context, is used by one thread at a time and gives its digest once:
// finish() is called once, and nothing is fed after it. Only allocation can
// throw.
#pragma once

#include <memory>
#include <string>

namespace xstd {

std::string get_md4(const std::string& data);
std::string get_md5(const std::string& data);

}  // namespace xstd

namespace bruk {

std::string get_md5(const std::string& data);

}  // namespace bruk
