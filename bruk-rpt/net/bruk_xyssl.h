// Thin owners of the TLS library's objects: a certificate chain
// (bruk::xyssl_x509), a client context with this system's fixed TLS settings
// (bruk::xyssl_ctx) and one session over a context (bruk::xyssl).
//
// Every context offers only TLS_RSA_WITH_AES_256_CBC_SHA and
// TLS_RSA_WITH_AES_128_CBC_SHA (in that order), TLS 1.0 to 1.2, no session
// tickets and no resumption. A context verifies the peer by default; with
// verification on, the peer must chain to the trusted certificate given to
// use_trusted_ca (partial-chain trust: the certificate itself may be the
// peer's, or its issuer), and validity dates are never checked; a host name
// is checked only when one is given. The TLS library's own generator, seeded
// by the kernel, supplies every random byte.
//
// A session does no input or output of its own: before each library call it
// takes the records that its context's receive hook hands over, until 64 KB
// of them wait in the library (more than a whole record, so a read never
// waits for records the hook holds; a large arrival is taken in parts, not
// copied whole into the library first), and after each call it passes what
// the library produced to the send hook. The hooks are set on the context
// (set_bio) by the transport that runs the session.
//
// Ownership: all three are held through bruk::object handles. A context keeps
// its trusted chain alive; a session keeps its context alive. The hooks
// object is not owned: whoever sets it must outlive every call of the
// sessions on that context.
//
// Threads: none of these is thread-safe; the TLS transport calls them under
// the global lock. Failures throw bruk::exception: a context that cannot be
// made "xyssl_ctx"; a failing session step the session exception built by
// make_ssl_exception (logged under "XYSSL"); any step on a failed session
// "SSL object in closed state" (logged under "SSL").
#pragma once

#include "base/bruk_exception.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct x509_st X509;

namespace bruk {

// Result codes of the hooks and of the session steps: 0 success, would-block,
// the transport's input or output failed; any other negative value is a
// failure whose magnitude is the TLS library's error code.
constexpr int xyssl_would_block = -0x0F90;
constexpr int xyssl_receive_failed = -0x0F60;
constexpr int xyssl_send_failed = -0x0F70;

// "SSL exception 0x<-code>/-0x<code as unsigned 32-bit>, caused by '<call>'",
// both numbers in lower-case hex; the description is logged under "XYSSL".
exception make_ssl_exception(const char* call, int64_t code);

// Start-up hook of the TLS layer: starts the TLS library now, which registers
// its clean-up for the exit of the process; what registers later (the end of
// the runtime's threads, bruk::init) runs before that clean-up. Throws
// ":Error in 'init_ssl'" when the library cannot start.
void init_ssl();

// Input and output of the sessions of one context.
class xyssl_io {
public:
    // Moves up to `length` bytes of received records into `data`: the count,
    // xyssl_would_block when none are there, or xyssl_receive_failed.
    virtual int receive_hook(char* data, int length) = 0;
    // Takes `length` bytes of records to transmit: the count, xyssl_would_block
    // when they cannot be taken now, or xyssl_send_failed.
    virtual int send_hook(const char* data, int length) = 0;
    virtual ~xyssl_io() = default;
};

// A certificate chain, first certificate first.
class xyssl_x509 {
public:
    xyssl_x509() = default;
    ~xyssl_x509();
    xyssl_x509(const xyssl_x509&) = delete;
    xyssl_x509& operator=(const xyssl_x509&) = delete;

    // Adds the certificates of `data`: one DER certificate, or every PEM
    // certificate in it. 0 on success (parsed is then set), otherwise a
    // negative code and the chain is unchanged.
    int x509parse_crt(const std::string& data);

    std::vector<X509*> chain;
    bool parsed = false;
};

class xyssl_ctx {
public:
    // Throws "xyssl_ctx" when the TLS library cannot make the context.
    xyssl_ctx();
    ~xyssl_ctx();
    xyssl_ctx(const xyssl_ctx&) = delete;
    xyssl_ctx& operator=(const xyssl_ctx&) = delete;

    // Verification required (true, the initial mode) or none at all (false).
    void set_verify_peer(bool verify);
    // Trusts exactly `chain`; an empty `name` checks no host name.
    void use_trusted_ca(const object<xyssl_x509>& chain, const std::string& name);
    // The hooks of the sessions on this context; null detaches them.
    void set_bio(xyssl_io* io);

    SSL_CTX* handle() const { return m_ctx; }
    xyssl_io* io() const { return m_io; }

    object<xyssl_x509> trusted_ca;
    std::string peer_name;

private:
    SSL_CTX* m_ctx = nullptr;
    xyssl_io* m_io = nullptr;
};

class xyssl {
public:
    // `descriptor` must be -1: input and output always go through the hooks.
    // Throws "xyssl" when the TLS library cannot make the session.
    xyssl(const object<xyssl_ctx>& ctx, int descriptor, bool read_all);
    ~xyssl();
    xyssl(const xyssl&) = delete;
    xyssl& operator=(const xyssl&) = delete;

    // One client handshake step; true when the handshake is complete.
    bool connect();
    // Queues `data` (may be null) and writes pieces of at most `maximum`
    // bytes; true when nothing is left pending.
    bool write(const netbuf* data, uint32_t maximum);
    // Replaces `out` with the decrypted bytes available now; true when any.
    bool read(netbuf& out, uint32_t maximum);
    // Sends the close notification; true when it went out.
    bool shutdown();

    object<xyssl_ctx> context;
    netbuf write_pending;
    int descriptor = -1;
    bool read_all = true;
    bool write_retry = false;
    bool failed = false;
    bool endpoint_set = false;

private:
    void check_closed() const;
    [[noreturn]] void fail(const char* call, int64_t code);
    // One library call after taking in the records the receive hook has;
    // returns the call's result as a count, would-block or a failure code.
    template <typename Call>
    int64_t step(Call call);
    // Passes what the library produced to the send hook; the result, unless
    // the hook failed.
    int64_t settle(int64_t result);
    int64_t pull_records();

    SSL* m_ssl = nullptr;
    // Records the send hook could not take yet; they go first next time.
    netbuf records_unsent;
    int m_retry_length = 0;
};

}  // namespace bruk
