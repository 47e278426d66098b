// RSA PKCS#1 v1.5 check of a signature over a raw digest, with the public key
// in the grid's "key_ss" layout.
//
// Key bytes: the modulus N, then the public exponent E, each a 16-bit
// big-endian byte count followed by that many bytes of a big-endian unsigned
// number; bytes after E are ignored. The signature must be exactly as long as
// the modulus, and the modulus 16 to 512 bytes long. The recovered block must
// be 00 01 FF.. 00 followed by exactly the digest: no DigestInfo wraps it, so
// a signature made over a DigestInfo is refused.
//
// Stateless and thread-safe; never throws. Every OpenSSL object it makes is
// released on every path.
#pragma once

namespace bruk {

bool verify_rsa(const unsigned char* key, int key_length, const unsigned char* signature, int signature_length,
                const unsigned char* digest, int digest_length);

}  // namespace bruk
