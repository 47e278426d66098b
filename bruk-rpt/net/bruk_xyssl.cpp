#include "net/bruk_xyssl.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fmt.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>

namespace bruk {

namespace {

// Suites 0x0035 and 0x002F in this order. Level 0 lets an old server that
// only speaks TLS 1.0 with SHA-1 suites still connect; it applies to these
// contexts only.
const char* const offered_suites = "AES256-SHA:AES128-SHA:@SECLEVEL=0";

std::string lower_hex(uint64_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// The failure code of the library's error queue, or of the call's result
// when the queue is empty (a close notification, say). The queue is cleared,
// so the next call starts clean.
int64_t library_failure(int result_kind)
{
    const unsigned long queued = ERR_peek_last_error();
    ERR_clear_error();
    return -static_cast<int64_t>(queued != 0 ? queued : static_cast<unsigned long>(result_kind));
}

// Maps the result of a library call to 0 / a count, would-block or failure.
int64_t call_result(SSL* ssl, int result)
{
    if (result > 0)
        return result;
    const int kind = SSL_get_error(ssl, result);
    if (kind == SSL_ERROR_WANT_READ || kind == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return xyssl_would_block;
    }
    return library_failure(kind);
}

void free_all(std::vector<X509*>& certificates)
{
    for (X509* certificate : certificates)
        X509_free(certificate);
    certificates.clear();
}

// Every PEM certificate in the data; false when there is none or one is bad.
bool read_pem(const std::string& data, std::vector<X509*>& out)
{
    BIO* input = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    if (!input)
        return false;
    while (X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr))
        out.push_back(certificate);
    BIO_free(input);
    const unsigned long last = ERR_peek_last_error();
    const bool clean_end = ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    if (!out.empty() && clean_end) {
        ERR_clear_error();
        return true;
    }
    free_all(out);
    return false;
}

}  // namespace

exception make_ssl_exception(const char* call, int64_t code)
{
    exception e("SSL exception 0x" + lower_hex(static_cast<uint64_t>(-code)) + "/-0x" +
                lower_hex(static_cast<uint32_t>(code)) + ", caused by '" + call + "'");
    fmt_dbg("XYSSL", true).fmt_verbose("%1%", e.description());
    return e;
}

void init_ssl()
{
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        throw exception::function("init_ssl");
}

xyssl_x509::~xyssl_x509()
{
    free_all(chain);
}

int xyssl_x509::x509parse_crt(const std::string& data)
{
    if (data.empty() || data.size() > static_cast<size_t>(INT_MAX))
        return -1;
    ERR_clear_error();
    std::vector<X509*> found;
    if (!read_pem(data, found)) {
        ERR_clear_error();
        const auto* der = reinterpret_cast<const unsigned char*>(data.data());
        X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(data.size()));
        if (!certificate)
            return static_cast<int>(std::max<int64_t>(INT_MIN, library_failure(1)));
        found.push_back(certificate);
    }
    chain.insert(chain.end(), found.begin(), found.end());
    parsed = true;
    return 0;
}

xyssl_ctx::xyssl_ctx()
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        throw exception("xyssl_ctx");
    const bool configured = SSL_CTX_set_min_proto_version(m_ctx, TLS1_VERSION) == 1 &&
                            SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION) == 1 &&
                            SSL_CTX_set_cipher_list(m_ctx, offered_suites) == 1;
    if (!configured) {
        ERR_clear_error();
        SSL_CTX_free(m_ctx);
        throw exception("xyssl_ctx");
    }
    SSL_CTX_set_options(m_ctx, SSL_OP_NO_TICKET);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(m_ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    set_verify_peer(true);
}

xyssl_ctx::~xyssl_ctx()
{
    SSL_CTX_free(m_ctx);
}

void xyssl_ctx::set_verify_peer(bool verify)
{
    SSL_CTX_set_verify(m_ctx, verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
}

void xyssl_ctx::use_trusted_ca(const object<xyssl_x509>& chain, const std::string& name)
{
    peer_name = name;
    // Only these certificates are trusted, any of them may end the chain (the
    // pinned certificate is usually the server's own), and a pin is never
    // renewed, so its dates are not checked.
    X509_STORE* store = X509_STORE_new();
    if (!store)
        throw exception("use_trusted_ca");
    if (!chain.empty()) {
        for (X509* certificate : chain->chain)
            X509_STORE_add_cert(store, certificate);
    }
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
    SSL_CTX_set_cert_store(m_ctx, store);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(m_ctx);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_set1_host(param, name.empty() ? nullptr : name.c_str(), name.size());
    ERR_clear_error();
    trusted_ca = chain;
}

void xyssl_ctx::set_bio(xyssl_io* io)
{
    m_io = io;
}

xyssl::xyssl(const object<xyssl_ctx>& ctx, int fd, bool read_everything)
    : context(ctx), descriptor(fd), read_all(read_everything)
{
    if (descriptor != -1)
        throw exception("xyssl");
    m_ssl = SSL_new(context->handle());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (!m_ssl || !in || !out) {
        BIO_free(in);
        BIO_free(out);
        SSL_free(m_ssl);
        ERR_clear_error();
        throw exception("xyssl");
    }
    SSL_set_bio(m_ssl, in, out);
}

xyssl::~xyssl()
{
    SSL_free(m_ssl);
}

void xyssl::check_closed() const
{
    if (!failed)
        return;
    fmt_dbg("SSL", true).fmt_verbose("SSL object in closed state");
    throw exception("SSL object in closed state");
}

void xyssl::fail(const char* call, int64_t code)
{
    failed = true;
    throw make_ssl_exception(call, code);
}

int64_t xyssl::pull_records()
{
    xyssl_io* io = context->io();
    if (!io)
        return 0;
    // The library is given a few records at a time, every call, so it never
    // lacks a whole record while the hook has more: written in whole, a
    // large arrival would grow the library's memory buffer to its size,
    // the buffer copied and cleansed at each growth, before one record of
    // it is read.
    constexpr size_t records_ahead = 65536;
    BIO* records = SSL_get_rbio(m_ssl);
    char block[16384];
    while (BIO_ctrl_pending(records) < records_ahead) {
        const int got = io->receive_hook(block, static_cast<int>(sizeof block));
        if (got == xyssl_would_block || got == 0)
            return 0;
        if (got < 0)
            return got;
        BIO_write(records, block, got);
    }
    return 0;
}

int64_t xyssl::settle(int64_t result)
{
    BIO* out = SSL_get_wbio(m_ssl);
    const int waiting = static_cast<int>(BIO_ctrl_pending(out));
    if (waiting > 0)
        BIO_read(out, records_unsent.allocate_back(waiting), waiting);
    xyssl_io* io = context->io();
    while (io && !records_unsent.empty()) {
        const char* piece = nullptr;
        int length = 0;
        records_unsent.front(piece, length, records_unsent.size());
        const int taken = io->send_hook(piece, length);
        if (taken == xyssl_would_block)
            break;
        if (taken < 0)
            return taken;
        records_unsent.erase_front(taken);
    }
    return result;
}

template <typename Call>
int64_t xyssl::step(Call call)
{
    ERR_clear_error();
    const int64_t pulled = pull_records();
    if (pulled < 0)
        return pulled;
    return call_result(m_ssl, call());
}

bool xyssl::connect()
{
    check_closed();
    if (!endpoint_set) {
        SSL_set_connect_state(m_ssl);
        endpoint_set = true;
    }
    const int64_t result = settle(step([this] { return SSL_do_handshake(m_ssl); }));
    if (result > 0)
        return true;
    if (result == xyssl_would_block)
        return false;
    fail("ssl_handshake", result);
}

bool xyssl::write(const netbuf* data, uint32_t maximum)
{
    check_closed();
    if (data)
        write_pending.append(*data);
    const int limit = static_cast<int>(std::clamp<uint32_t>(maximum, 1, INT_MAX));
    while (!write_pending.empty()) {
        // A retried write must offer the very bytes the library saw before.
        const int wanted = write_retry ? m_retry_length : limit;
        const char* piece = nullptr;
        int length = 0;
        write_pending.front(piece, length, wanted);
        length = std::min(length, wanted);
        int64_t result = step([&] { return SSL_write(m_ssl, piece, length); });
        // Taken bytes leave the queue before the records go on, so a write
        // made from inside the send hook cannot offer them again.
        if (result > 0)
            write_pending.erase_front(static_cast<int>(result));
        result = settle(result);
        write_retry = false;
        if (result == xyssl_would_block) {
            write_retry = true;
            m_retry_length = length;
            return false;
        }
        if (result < 0)
            fail("ssl_write", result);
    }
    return true;
}

bool xyssl::read(netbuf& out, uint32_t maximum)
{
    check_closed();
    out.clear();
    const int limit = static_cast<int>(std::clamp<uint32_t>(maximum, 1, INT_MAX));
    do {
        const int wanted = std::min(limit, std::max(1, SSL_pending(m_ssl)));
        char* room = nullptr;
        int granted = 0;
        out.wish_allocate_back(wanted, room, granted);
        const int asked = std::min(granted, wanted);
        const int64_t result = settle(step([&] { return SSL_read(m_ssl, room, asked); }));
        if (result < 0) {
            out.erase_back(granted);
            if (result == xyssl_would_block || !out.empty())
                break;
            fail("ssl_read", result);
        }
        out.erase_back(granted - static_cast<int>(result));
    } while (read_all);
    return !out.empty();
}

bool xyssl::shutdown()
{
    check_closed();
    const int64_t result = settle(step([this] {
        const int sent = SSL_shutdown(m_ssl);
        // 0: the notification went out and the peer's has not come yet.
        return sent == 0 ? 1 : sent;
    }));
    if (result > 0) {
        failed = true;
        return true;
    }
    if (result == xyssl_would_block)
        return false;
    fail("ssl_close_notify", result);
}

}  // namespace bruk
