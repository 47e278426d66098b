// Test-only TLS pieces: throw-away certificates made with the TLS library and
// a TLS server over memory buffers (the server role exists only here).
#pragma once

#include "net/socket_pair.h"
#include "support/tls_server_context.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tls_test {

using net_test::failure_of;

// A key and a certificate for it, signed by itself or by an issuer.
struct test_cert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    test_cert(const std::string& common_name, long valid_from_s, long valid_to_s, const test_cert* issuer = nullptr)
    {
        key = EVP_RSA_gen(1024);
        cert = X509_new();
        if (!key || !cert)
            throw std::runtime_error("test certificate");
        X509_set_version(cert, 2);
        static long serial = 1;
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), valid_from_s);
        X509_gmtime_adj(X509_getm_notAfter(cert), valid_to_s);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert) : name);
        if (!issuer) {
            // Self-signed ones may issue others, as "openssl req -x509" makes them.
            X509_EXTENSION* ca = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE");
            X509_add_ext(cert, ca, -1);
            X509_EXTENSION_free(ca);
        }
        if (!X509_sign(cert, issuer ? issuer->key : key, EVP_sha256()))
            throw std::runtime_error("test certificate signature");
    }
    // Valid from a minute ago for a day.
    explicit test_cert(const std::string& common_name, const test_cert* issuer = nullptr)
        : test_cert(common_name, -60, 86400, issuer)
    {
    }
    ~test_cert()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    test_cert(const test_cert&) = delete;
    test_cert& operator=(const test_cert&) = delete;

    std::string pem() const
    {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        std::string text(data, static_cast<size_t>(length));
        BIO_free(out);
        return text;
    }
    std::string der() const
    {
        unsigned char* data = nullptr;
        const int length = i2d_X509(cert, &data);
        std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(length));
        OPENSSL_free(data);
        return bytes;
    }
};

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
