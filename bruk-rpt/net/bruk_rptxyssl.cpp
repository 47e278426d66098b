/*
 * Runs a TLS session between two transports, with memory queues and callbacks in place of a
 * descriptor. Ciphertext from below waits in cipher_in until receive_hook hands it to the session,
 * and records the session produces leave through send_hook. start, send and received all go
 * through flush, which advances the handshake or moves data. Sinks may call back in during any of
 * this, so local handles keep objects alive and the state is tested again after callbacks.
 */
#include "net/bruk_rptxyssl.h"

#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "net/bruk_socket.h"

#include <algorithm>
#include <exception>

namespace bruk {

namespace {

constexpr int client_handshake = 0;
constexpr int established = 2;
constexpr int closed = 3;

}  // namespace

rptXYSSL::rptXYSSL(const object<rptTransportSink>& upper_sink, const object<xyssl_ctx>& ctx, bool server)
    : upper(upper_sink)
{
    if (server)
        throw exception("rptXYSSL");
    tls = object<xyssl>(new xyssl(ctx, -1, true));
    ctx->set_bio(this);
}

rptXYSSL::~rptXYSSL()
{
    // The context may outlive this transport; it must not call back into it.
    xyssl_ctx* ctx = tls->context.get();
    // The context may by now point at another transport, whose registration must stay.
    if (ctx->io() == this)
        ctx->set_bio(nullptr);
}

int rptXYSSL::receive_hook(char* data, int length)
{
    global_lock guard;
    // A closed session gets a failure, not would-block, so that it does not wait for bytes that
    // cannot come.
    if (state == closed)
        return xyssl_receive_failed;
    if (cipher_in.empty())
        return xyssl_would_block;
    // With 5 bytes waiting and 16 asked for, 5 are handed over; the next call then finds the queue
    // empty and reports would-block.
    const int count = std::min(length, cipher_in.size());
    cipher_in.take_front(data, count);
    return count;
}

int rptXYSSL::send_hook(const char* data, int length)
{
    global_lock guard;
    if (state == closed)
        return xyssl_send_failed;
    if (lower.empty())
        return xyssl_would_block;
    try {
        // The send can lead back into disconnect, which resets lower; this handle keeps the
        // transport alive until the call returns.
        const object<rptTransport> below = lower;
        below->send(netbuf::from_buffer(data, length));
    } catch (...) {
        return xyssl_send_failed;
    }
    return length;
}

void rptXYSSL::run_session()
{
    if (state == client_handshake && tls->connect()) {
        state = established;
        // The callback may disconnect and drop upper, so the sink is held here until it returns.
        const object<rptTransportSink> keep = upper;
        queue_empty();
    }
    // Tested on each pass, because a sink called below may have disconnected and set the state to
    // closed.
    while (state == established) {
        if (!plain_out.empty()) {
            // Taken out first: a send from inside the session's output must
            // not hand these bytes over a second time.
            netbuf out;
            out.swap(plain_out);
            tls->write(&out, static_cast<uint32_t>(network_chunk));
        }
        netbuf plain;
        if (!tls->read(plain, static_cast<uint32_t>(network_chunk)))
            break;
        const object<rptTransportSink> sink = upper;
        if (sink.empty())
            continue;
        // A sink's exception must stop here; flush could otherwise take it for a TLS failure and
        // close the session.
        try {
            sink->received(plain);
        } catch (...) {
        }
    }
}

void rptXYSSL::flush()
{
    global_lock guard;
    try {
        run_session();
    } catch (const std::exception& e) {
        state = closed;
        fmt_dbg("SSL transport", true).fmt_verbose("error %1%", std::string(e.what()));
    } catch (...) {
    }
    // Also reached when a sink disconnected during the run, or on a send after closing: the caller
    // still gets the exception.
    if (state == closed) {
        disconnect();
        throw exception("flush");
    }
}

void rptXYSSL::start(const object<rptTransport>& lower_transport)
{
    global_lock guard;
    lower = lower_transport;
    flush();
}

void rptXYSSL::send(const netbuf& data)
{
    global_lock guard;
    // Before the handshake completes the bytes stay here, and the queue_empty call below then does
    // nothing because plain_out is not empty.
    plain_out.append(data);
    flush();
    queue_empty();
}

void rptXYSSL::received(const netbuf& data)
{
    global_lock guard;
    cipher_in.append(data);
    try {
        flush();
    } catch (...) {
    }
}

void rptXYSSL::queue_empty()
{
    global_lock guard;
    if (state != established || !plain_out.empty() || upper.empty())
        return;
    const object<rptTransportSink> sink = upper;
    sink->queue_empty();
}

void rptXYSSL::broken()
{
    disconnect();
}

bool rptXYSSL::handshake_done()
{
    global_lock guard;
    return state == established || state == closed;
}

void rptXYSSL::set_sink(const object<rptTransportSink>& sink)
{
    global_lock guard;
    // disconnect empties upper, so a closed transport cannot be given a new sink.
    if (sink.empty() || upper.empty())
        throw exception("set_sink");
    upper = sink;
}

void rptXYSSL::no_delay()
{
    global_lock guard;
    try {
        lower->no_delay();
    } catch (...) {
    }
}

int64_t rptXYSSL::last_received()
{
    global_lock guard;
    return lower->last_received();
}

void rptXYSSL::ioctl(const std::string& request, std::string& reply)
{
    global_lock guard;
    lower->ioctl(request, reply);
}

void rptXYSSL::pause_receive(bool paused)
{
    global_lock guard;
    if (!lower.empty())
        lower->pause_receive(paused);
}

void rptXYSSL::disconnect()
{
    fmt_dbg("bruk::RPTSSL_CLASS::disconnect", true).fmt_verbose("disconnect %1%", static_cast<const void*>(this));
    object<rptTransportSink> sink;
    object<rptTransport> below;
    {
        global_lock guard;
        // A failed session refuses, so no close notification follows an error.
        try {
            // Must come before the state and lower change, since send_hook refuses to send once
            // the state is closed.
            tls->shutdown();
        } catch (...) {
        }
        state = closed;
        // Both handles are moved out before any callback, so a nested disconnect finds them empty
        // and the sink hears broken only once.
        sink = upper;
        upper.reset();
        below = lower;
        lower.reset();
    }
    if (!sink.empty()) {
        try {
            sink->broken();
        } catch (...) {
        }
    }
    if (!below.empty()) {
        try {
            below->disconnect();
        } catch (...) {
        }
    }
}

}  // namespace bruk
