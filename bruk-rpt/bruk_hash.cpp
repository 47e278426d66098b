// The low-level digest calls are deprecated in OpenSSL 3 but need no provider
// (MD4 would otherwise need the legacy one), which is why they are used here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bruk_hash.h"

#include <openssl/md4.h>
#include <openssl/md5.h>

namespace xstd {

namespace {

const unsigned char* bytes_of(const std::string& data)
{
    return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

std::string get_md4(const std::string& data)
{
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4(bytes_of(data), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string get_md5(const std::string& data)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(bytes_of(data), data.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace xstd

namespace bruk {

std::string get_md5(const std::string& data)
{
    return xstd::get_md5(data);
}

}  // namespace bruk
