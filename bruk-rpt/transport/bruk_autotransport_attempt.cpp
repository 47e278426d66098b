// Making one attempt of the list: a TCP socket, with a TLS handshake for
// "https-direct", carried by rptSocket; the tunnel types by bruk::httpt.
#include "transport/bruk_autotransport.h"

#include "base/bruk_lock.h"
#include "net/bruk_rptsocket.h"
#include "net/bruk_set_mtu.h"
#include "net/bruk_socket.h"
#include "net/bruk_xyssl_filter.h"
#include "transport/bruk_autotransport_tunnel.h"

namespace bruk {

namespace {

object<rptTransport> socket_attempt(const tIProcessId& endpoint, bool tls, const object<rptTransportSink>& sink,
                                    long timeout, int mtu)
{
    const object<socket> sock = connect_tcp(endpoint, mtu, timeout);
    netbuf after_handshake;
    if (tls)
        ssl_connect_if_supported(timeout, sock, after_handshake);
    const object<rptSocket> pipe(new rptSocket);
    try {
        // Bytes that came with the end of the handshake go first: nothing the
        // poller reads for the started socket reaches the sink before them.
        global_lock guard;
        pipe->start(sink, sock);
        if (!after_handshake.empty() && !sink.empty())
            sink->received(after_handshake);
    } catch (...) {
        // A started transport whose attempt then failed must not stay
        // registered with the poller; should that fail too, its failure ends
        // the attempt instead.
        pipe->disconnect();
        throw;
    }
    return object<rptTransport>(pipe);
}

object<rptTransport> make_attempt(const attempt_kind::direct& k, const attempt_setup& setup)
{
    return socket_attempt(k.endpoint, false, setup.sink, setup.timeout, setup.mtu);
}

object<rptTransport> make_attempt(const attempt_kind::https_direct& k, const attempt_setup& setup)
{
    return socket_attempt(k.endpoint, true, setup.sink, setup.timeout, setup.mtu);
}

object<rptTransport> make_attempt(const attempt_kind::unknown&, const attempt_setup&)
{
    return {};
}

}  // namespace

object<rptTransport> AutoTransport::try_attempt(const attempt& a, const object<rptTransportSink>& sink, long timeout)
{
    const attempt_setup setup{sink, password, mtu, timeout};
    try {
        return std::visit([&](const auto& kind) { return make_attempt(kind, setup); }, a.kind);
    } catch (...) {
        // Whatever stopped it (refusal, time-out, TLS or proxy failure), a
        // failed attempt is nothing more.
        return {};
    }
}

}  // namespace bruk
