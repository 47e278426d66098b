// Test-only TLS pieces: throw-away certificates made with the TLS library and
// a TLS server over memory buffers (the server role exists only here).
#pragma once

#include "net/socket_pair.h"
#include "support/test_certificate.h"
#include "support/tls_server_context.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tls_test {

using test_support::test_cert;

// A TLS 1.0-1.2 server context offering the two suites the client offers.
inline SSL_CTX* server_context(const test_cert& identity)
{
    return test_support::tls_server_context(identity.cert, identity.key);
}

// A server session over memory buffers. It records the cipher suites of the
// ClientHello it receives.
class server_end {
public:
    explicit server_end(const test_cert& identity)
    {
        ctx = server_context(identity);
        ssl = SSL_new(ctx);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
        SSL_set_msg_callback(ssl, &server_end::trace);
        SSL_set_msg_callback_arg(ssl, this);
    }
    ~server_end()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    server_end(const server_end&) = delete;
    server_end& operator=(const server_end&) = delete;

    // Takes records from the client; returns the plaintext they completed.
    std::string feed(const std::string& records)
    {
        BIO_write(in, records.data(), static_cast<int>(records.size()));
        if (!SSL_is_init_finished(ssl) && SSL_do_handshake(ssl) <= 0) {
            const int kind = SSL_get_error(ssl, -1);
            if (kind != SSL_ERROR_WANT_READ)
                failed = true;
            ERR_clear_error();
            return {};
        }
        std::string plain;
        char block[4096];
        for (;;) {
            const int got = SSL_read(ssl, block, sizeof block);
            if (got <= 0)
                break;
            plain.append(block, static_cast<size_t>(got));
        }
        ERR_clear_error();
        return plain;
    }
    void send(const std::string& plain) { SSL_write(ssl, plain.data(), static_cast<int>(plain.size())); }
    void close_notify() { SSL_shutdown(ssl); }
    // The records waiting for the client.
    std::string records()
    {
        std::string bytes(static_cast<size_t>(BIO_ctrl_pending(out)), '\0');
        if (!bytes.empty())
            BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    bool done() const { return SSL_is_init_finished(ssl); }
    std::string cipher() const { return SSL_get_cipher_name(ssl); }

    std::vector<int> hello_suites;
    bool failed = false;

private:
    static void trace(int write_p, int, int content_type, const void* buf, size_t len, SSL*, void* arg)
    {
        const auto* bytes = static_cast<const unsigned char*>(buf);
        if (write_p || content_type != SSL3_RT_HANDSHAKE || len < 39 || bytes[0] != SSL3_MT_CLIENT_HELLO)
            return;
        size_t at = 4 + 2 + 32;
        at += 1 + bytes[at];
        const size_t length = (static_cast<size_t>(bytes[at]) << 8) | bytes[at + 1];
        at += 2;
        auto* self = static_cast<server_end*>(arg);
        for (size_t i = 0; i + 1 < length && at + i + 1 < len; i += 2)
            self->hello_suites.push_back((bytes[at + i] << 8) | bytes[at + i + 1]);
    }

    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
};

}  // namespace tls_test
