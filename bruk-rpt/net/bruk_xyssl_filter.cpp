/*
 * Turns the TLS transport, which expects a pipe beneath it and a sink above it, into a filter from
 * buffer to buffer. One in-memory object plays both parts: plain bytes sent come back as records
 * in one buffer, and records received come back as plain bytes in the other. Records produced
 * while receiving, such as handshake replies, stay buffered until the next send or flush_send. The
 * functions at the end install such a filter on a socket and run the handshake through it.
 */
#include "net/bruk_xyssl_filter.h"

#include "net/bruk_rptxyssl.h"
#include "net/bruk_transport.h"

#include <memory>

namespace bruk {

namespace {

// The in-memory pipe under and above the TLS transport of a filter: records
// the session sends collect in records_out, decrypted bytes in plain_in.
class ssl_filter_sink : public rptTransportSink, public rptTransport {
public:
    void received(const netbuf& data) override { plain_in.append(data); }
    void broken() override { broken_flag = true; }
    void queue_empty() override {}

    void send(const netbuf& data) override { records_out.append(data); }
    void disconnect() override {}
    // The handle is dropped, so the pipe never owns the transport that holds it and no ownership
    // cycle forms.
    void set_sink(const object<rptTransportSink>&) override {}
    void no_delay() override {}
    int64_t last_received() override { return 0; }
    void ioctl(const std::string&, std::string&) override {}
    void pause_receive(bool) override {}

    bool broken_flag = false;
    netbuf records_out;
    netbuf plain_in;
};

netbuf take(netbuf& from)
{
    // The swap leaves the source empty, so each byte is handed out once.
    netbuf out;
    out.swap(from);
    return out;
}

class ssl_filter : public SSLFilter {
public:
    ssl_filter(const object<xyssl_ctx>& ctx, bool server) : pipe(new ssl_filter_sink)
    {
        tls_transport = object<rptXYSSL>(new rptXYSSL(object<rptTransportSink>(pipe), ctx, server));
        tls_transport->start(object<rptTransport>(pipe));
    }

    ~ssl_filter() override
    {
        // An exception leaving a destructor would end the process.
        try {
            tls_transport->disconnect();
        } catch (...) {
        }
    }

    ssl_filter(const ssl_filter&) = delete;
    ssl_filter& operator=(const ssl_filter&) = delete;

    netbuf send(const netbuf& plain) override
    {
        check_error();
        tls_transport->send(plain);
        // The transport may report a failure through broken() during the send; it then surfaces
        // here instead of records being returned.
        check_error();
        return take(pipe.get()->records_out);
    }

    netbuf receive(const netbuf& records) override
    {
        check_error();
        tls_transport->received(records);
        // Bytes decrypted before the session failed (say, data that came
        // with the peer's close notification) are still delivered; the
        // failure shows on the next call.
        netbuf plain = take(pipe.get()->plain_in);
        // An empty result without a failure is normal: the handshake is still running or a record
        // is incomplete.
        if (plain.empty())
            check_error();
        return plain;
    }

    netbuf flush_send() override
    {
        check_error();
        return take(pipe.get()->records_out);
    }

    bool handshake_done() override { return tls_transport->handshake_done(); }

private:
    void check_error() const
    {
        if (pipe.get()->broken_flag)
            throw exception("check_error");
    }

    object<ssl_filter_sink> pipe;
    object<rptXYSSL> tls_transport;
};

}  // namespace

object<SSLFilter> xyssl_create_filter(const object<xyssl_ctx>& ctx, bool server)
{
    const object<ssl_filter> filter(new ssl_filter(ctx, server));
    return object<SSLFilter>(filter);
}

void xyssl_enable_on_socket(socket& s, const object<xyssl_ctx>& ctx, bool server)
{
    if (s.tls_filter_hook)
        throw exception("xyssl_enable_on_socket");
    s.tls_filter_hook = std::make_unique<object<SSLFilter>>(xyssl_create_filter(ctx, server));
}

bool ssl_connect_if_supported(long timeout, const object<socket>& s, netbuf& out, const netbuf& early)
{
    const object<xyssl_ctx> ctx(new xyssl_ctx);
    ctx->set_verify_peer(false);
    xyssl_enable_on_socket(*s.get(), ctx, false);
    if (early.empty())
        return s->wait_for_ssl_handshake(timeout, out);
    out = (*s->tls_filter_hook)->receive(early);
    // Kept apart from out so that bytes decrypted from the early records stay ahead of those that
    // arrive during the wait.
    netbuf more;
    const bool done = s->wait_for_ssl_handshake(timeout, more);
    out.append(more);
    return done;
}

}  // namespace bruk
