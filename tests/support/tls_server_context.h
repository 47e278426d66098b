// The server context that the tests, benchmarks and fuzz targets give their
// own TLS server ends: TLS 1.0 to 1.2, the two suites the client offers
// (RSA key exchange), no session tickets, and the given certificate and key.
// The caller owns the context (SSL_CTX_free) and keeps cert and key alive
// as long as it; nullptr when the library cannot make one. No test framework
// needed.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace test_support {

inline SSL_CTX* tls_server_context(X509* cert, EVP_PKEY* key)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx)
        return nullptr;
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "AES256-SHA:AES128-SHA");
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    return ctx;
}

}  // namespace test_support
