// The server's end of a TLS session over memory buffers, for benchmarks that
// need a far end without sockets, and the throw-away identity it serves.
//
// server_identity makes a self-signed RSA certificate and a TLS 1.0-1.2
// server context offering the two suites the client offers (AES256-SHA
// first); shared() is the one a process uses. tls_server_end is one session on that context: records in
// (feed), plaintext in (send), records out (take_records).
//
// Ownership: a session keeps no pointer to its identity beyond the context's
// own reference count; both free their library objects when destroyed.
// Threads: none; each object belongs to one thread at a time.
// Throws std::runtime_error when the TLS library fails.
#pragma once

#include "support/test_certificate.h"
#include "support/tls_server_context.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <string>

namespace bench {

class server_identity {
public:
    server_identity() : id("bench.test", -60, 86400, nullptr, 2048)
    {
        ctx = test_support::tls_server_context(id.cert, id.key);
        if (!ctx)
            throw std::runtime_error("server context");
    }
    ~server_identity() { SSL_CTX_free(ctx); }
    server_identity(const server_identity&) = delete;
    server_identity& operator=(const server_identity&) = delete;

    // One identity per process: a client pins the first certificate a grid
    // showed it, so every connection of a run must show the same one.
    static const server_identity& shared()
    {
        static const server_identity made;
        return made;
    }

    std::string pem() const { return id.pem(); }
    std::string key_pem() const { return id.key_pem(); }

    SSL_CTX* ctx = nullptr;

private:
    test_support::test_cert id;
};

class tls_server_end {
public:
    explicit tls_server_end(const server_identity& identity)
    {
        ssl = SSL_new(identity.ctx);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        if (!ssl || !in || !out)
            throw std::runtime_error("server session");
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
    }
    ~tls_server_end() { SSL_free(ssl); }
    tls_server_end(const tls_server_end&) = delete;
    tls_server_end& operator=(const tls_server_end&) = delete;

    // Takes records from the client and appends the plaintext they complete.
    void feed(const char* records, size_t length, std::string& plain)
    {
        if (length != 0 && BIO_write(in, records, static_cast<int>(length)) != static_cast<int>(length))
            throw std::runtime_error("server input");
        if (!SSL_is_init_finished(ssl)) {
            if (SSL_do_handshake(ssl) <= 0 && SSL_get_error(ssl, -1) != SSL_ERROR_WANT_READ)
                throw std::runtime_error("server handshake");
            if (!SSL_is_init_finished(ssl))
                return;
        }
        char block[65536];
        for (;;) {
            const int got = SSL_read(ssl, block, sizeof block);
            if (got <= 0)
                break;
            plain.append(block, static_cast<size_t>(got));
        }
        ERR_clear_error();
    }

    void send(const char* plain, size_t length)
    {
        if (length != 0 && SSL_write(ssl, plain, static_cast<int>(length)) != static_cast<int>(length))
            throw std::runtime_error("server write");
    }

    // Appends the records waiting for the client.
    void take_records(std::string& records)
    {
        const size_t pending = BIO_ctrl_pending(out);
        if (pending == 0)
            return;
        const size_t at = records.size();
        records.resize(at + pending);
        BIO_read(out, records.data() + at, static_cast<int>(pending));
    }

    bool done() const { return SSL_is_init_finished(ssl); }

private:
    SSL* ssl = nullptr;
    BIO* in = nullptr;
    BIO* out = nullptr;
};

}  // namespace bench
