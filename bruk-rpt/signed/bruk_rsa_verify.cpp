/*
 * Checks an RSA signature by parsing the modulus and exponent out of the key bytes, building an
 * OpenSSL public key from them and letting EVP compare the padded block with the digest. Lengths
 * are tested before OpenSSL gets the key, and each failing step ends in a plain false. The outer
 * function wraps the check so that a refusal also empties the thread's OpenSSL error queue.
 */
#include "signed/bruk_rsa_verify.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

namespace bruk {

namespace {

// The bounds are in bytes and inclusive, so they admit moduli of up to 4096 bits.
constexpr int min_modulus_bytes = 16;
constexpr int max_modulus_bytes = 512;

struct bn_free {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct bld_free {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct param_free {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
struct ctx_free {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct pkey_free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free>;
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, ctx_free>;

// Reads one counted big-endian number and advances past it; null when the
// bytes run out.
bn_ptr read_number(const unsigned char*& at, const unsigned char* end)
{
    // Comparing the bytes left, instead of advancing first, keeps the cursor from passing the end
    // even when the count is larger than the buffer.
    if (end - at < 2)
        return nullptr;
    // The high byte comes first: 01 00 gives 256 and 00 03 gives 3. A count of 0 is accepted here
    // and reads as the number zero.
    const int count = (at[0] << 8) | at[1];
    at += 2;
    if (end - at < count)
        return nullptr;
    bn_ptr number(BN_bin2bn(at, count, nullptr));
    at += count;
    return number;
}

pkey_ptr make_public_key(const BIGNUM* n, const BIGNUM* e)
{
    const std::unique_ptr<OSSL_PARAM_BLD, bld_free> build(OSSL_PARAM_BLD_new());
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e))
        return nullptr;
    // The builder only refers to the two numbers until this call, so n and e must outlive it; the
    // resulting array has its own copy.
    const std::unique_ptr<OSSL_PARAM, param_free> params(OSSL_PARAM_BLD_to_param(build.get()));
    const ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    // The caller takes over the key; the parameters and the context are released on return.
    return pkey_ptr(key);
}

bool check(const unsigned char* key, int key_length, const unsigned char* signature, int signature_length,
           const unsigned char* digest, int digest_length)
{
    // A negative signature_length needs no test here, because it must equal a modulus length of at
    // least 16 further down.
    if (!key || key_length < 0 || !signature || !digest || digest_length < 0)
        return false;
    const unsigned char* at = key;
    const unsigned char* const end = key + key_length;
    const bn_ptr n = read_number(at, end);
    const bn_ptr e = n ? read_number(at, end) : nullptr;
    // This also covers an unreadable modulus, since e is left null when n is.
    if (!e || BN_is_zero(e.get()))
        return false;
    // Leading zero bytes do not count: a modulus sent as 257 bytes starting with a single 00 has
    // length 256 and needs a signature of 256 bytes.
    const int modulus_bytes = BN_num_bytes(n.get());
    if (modulus_bytes < min_modulus_bytes || modulus_bytes > max_modulus_bytes || signature_length != modulus_bytes)
        return false;

    const pkey_ptr public_key = make_public_key(n.get(), e.get());
    if (!public_key)
        return false;
    const ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, public_key.get(), nullptr));
    // With no message digest set, the padded block must hold the bare digest.
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature, static_cast<size_t>(signature_length), digest,
                           static_cast<size_t>(digest_length)) == 1;
}

}  // namespace

bool verify_rsa(const unsigned char* key, int key_length, const unsigned char* signature, int signature_length,
                const unsigned char* digest, int digest_length)
{
    const bool verified = check(key, key_length, signature, signature_length, digest, digest_length);
    // A refused key or signature leaves OpenSSL's reasons queued on this
    // thread, where they would be blamed on the next unrelated call.
    if (!verified)
        ERR_clear_error();
    return verified;
}

}  // namespace bruk
