// MD4 (RFC 1320), MD5 (RFC 1321) and SHA-512 (FIPS 180-2) digests.
//
// Digests are raw bytes in a std::string (16 for MD4 and MD5, 64 for
// SHA-512); xstd::hexcode gives their text form. The one-call functions keep
// their state on the stack and are thread-safe. An md5 or sha512 object owns
// its context, is used by one thread at a time and gives its digest once:
// finish() is called once, and nothing is fed after it. Only allocation can
// throw.
#pragma once

#include "base/bruk_netbuf.h"

#include <memory>
#include <string>

namespace xstd {

std::string get_md4(const std::string& data);
std::string get_md5(const std::string& data);

// An MD5 computation fed buffer by buffer, chunk by chunk.
class md5 {
public:
    md5();
    ~md5();
    md5(const md5&) = delete;
    md5& operator=(const md5&) = delete;

    void update(const netbuf& data);
    std::string finish();

private:
    struct context;
    std::unique_ptr<context> m_context;
};

// A SHA-512 computation fed buffer by buffer, chunk by chunk.
class sha512 {
public:
    sha512();
    ~sha512();
    sha512(const sha512&) = delete;
    sha512& operator=(const sha512&) = delete;

    void update(const netbuf& data);
    std::string finish();

private:
    struct context;
    std::unique_ptr<context> m_context;
};

}  // namespace xstd

namespace bruk {

std::string get_md5(const std::string& data);
std::string get_md5(const netbuf& data);

}  // namespace bruk
