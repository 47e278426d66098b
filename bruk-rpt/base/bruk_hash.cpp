// The low-level digest calls are deprecated in OpenSSL 3 but need no provider
// (MD4 would otherwise need the legacy one), which is why they are used here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "base/bruk_hash.h"

#include <openssl/md4.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

namespace xstd {

namespace {

const unsigned char* bytes_of(const std::string& data)
{
    // Used together with size(), so null bytes inside the data are hashed like any others.
    return reinterpret_cast<const unsigned char*>(data.data());
}

std::string digest_string(const unsigned char* digest, size_t length)
{
    // The explicit length matters: a digest may contain zero bytes, at which a plain C-string
    // conversion would stop.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Feeds every piece of the buffer in order, without merging pieces.
template <typename Feed>
void for_each_piece(const netbuf& data, Feed feed)
{
    // Digest updates are cumulative, so the result depends on the byte sequence and not on where
    // the pieces are split: "ab" then "c" hashes like "abc".
    for (netbuf::iterator it(data); it.valid(); it.next()) {
        const char* piece = nullptr;
        int length = 0;
        it.get(piece, length);
        feed(piece, static_cast<size_t>(length));
    }
}

}  // namespace

std::string get_md4(const std::string& data)
{
    unsigned char digest[MD4_DIGEST_LENGTH];
    MD4(bytes_of(data), data.size(), digest);
    return digest_string(digest, sizeof digest);
}

std::string get_md5(const std::string& data)
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(bytes_of(data), data.size(), digest);
    return digest_string(digest, sizeof digest);
}

// Defined here so that the OpenSSL types stay out of the header.
struct md5::context {
    MD5_CTX ctx;
};

md5::md5() : m_context(std::make_unique<context>())
{
    // The context must be initialised before the first update; with no update at all, finish()
    // gives the digest of empty input.
    MD5_Init(&m_context->ctx);
}

// Defaulted here and not in the header because unique_ptr needs the complete context type to
// delete it.
md5::~md5() = default;

void md5::update(const netbuf& data)
{
    for_each_piece(data, [this](const char* piece, size_t length) { MD5_Update(&m_context->ctx, piece, length); });
}

std::string md5::finish()
{
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &m_context->ctx);
    return digest_string(digest, sizeof digest);
}

struct sha512::context {
    SHA512_CTX ctx;
};

sha512::sha512() : m_context(std::make_unique<context>())
{
    SHA512_Init(&m_context->ctx);
}

sha512::~sha512() = default;

void sha512::update(const netbuf& data)
{
    for_each_piece(data,
                   [this](const char* piece, size_t length) { SHA512_Update(&m_context->ctx, piece, length); });
}

std::string sha512::finish()
{
    unsigned char digest[SHA512_DIGEST_LENGTH];
    // Writes the 64 digest bytes and ends the computation, so the context can't be fed further.
    SHA512_Final(digest, &m_context->ctx);
    return digest_string(digest, sizeof digest);
}

}  // namespace xstd

namespace bruk {

std::string get_md5(const std::string& data)
{
    return xstd::get_md5(data);
}

// Hashes the chunks in place, without first joining them into one string.
std::string get_md5(const netbuf& data)
{
    xstd::md5 digest;
    digest.update(data);
    return digest.finish();
}

}  // namespace bruk
