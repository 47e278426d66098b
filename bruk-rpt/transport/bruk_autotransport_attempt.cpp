// Making one attempt of the list: a TCP socket, with a TLS handshake for
// "https-direct", carried by rptSocket; the tunnel types by bruk::httpt.
#include "transport/bruk_autotransport.h"

#include "base/bruk_lock.h"
#include "net/bruk_rptsocket.h"
#include "net/bruk_set_mtu.h"
#include "net/bruk_socket.h"
#include "net/bruk_xyssl_filter.h"

namespace bruk {

namespace {

// A started transport whose attempt then failed must not stay registered
// with the poller or keep its threads.
void drop(const object<rptTransport>& transport)
{
    if (transport.empty())
        return;
    try {
        transport->disconnect();
    } catch (...) {
    }
}

object<rptTransport> socket_attempt(const AutoTransport::cmd& c, const object<rptTransportSink>& sink,
                                    long timeout, int mtu)
{
    if (c.addrs.empty())
        throw exception::function("get_next");
    const object<socket> sock = connect_tcp(c.addrs.front(), mtu, timeout);
    netbuf after_handshake;
    if (c.type == "https-direct")
        ssl_connect_if_supported(timeout, sock, after_handshake);
    const object<rptSocket> pipe(new rptSocket);
    const object<rptTransport> result(pipe);
    try {
        // Bytes that came with the end of the handshake go first: nothing the
        // poller reads for the started socket reaches the sink before them.
        global_lock guard;
        pipe->start(sink, sock);
        if (!after_handshake.empty() && !sink.empty())
            sink->received(after_handshake);
    } catch (...) {
        drop(result);
        throw;
    }
    return result;
}

}  // namespace

object<rptTransport> AutoTransport::try_attempt(const cmd& c, const object<rptTransportSink>& sink, long timeout)
{
    try {
        if (c.type == "direct" || c.type == "https-direct")
            return socket_attempt(c, sink, timeout, mtu);
        return tunnel_attempt(c, sink, timeout);
    } catch (...) {
        return {};
    }
}

}  // namespace bruk
