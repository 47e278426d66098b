/*
 * Puts a configured limit on a socket's write size and kernel send buffer before the connection is
 * opened.
 */
#include "net/bruk_set_mtu.h"

#include "base/bruk_errlog.h"

namespace bruk {

void set_mtu(socket& s, int mtu)
{
    if (mtu <= 0)
        return;
    const fmt_dbg log("AutoTransport", true);
    try {
        log.fmt_verbose("setting MTU %1% on socket %2%", mtu, s.fd);
        log.fmt_verbose("... max send = %1%", mtu);
        s.max_send = mtu;
        // An mtu of 1400 gives 2100. The product is formed in long long because mtu * 3 exceeds
        // int from 715827883 upward.
        const int buffer = static_cast<int>(static_cast<long long>(mtu) * 3 / 2);
        log.fmt_verbose("... send buffer = %1%", buffer);
        s.max_send_buf = buffer;
        socket::set_sndbuf(&s);
        log.fmt_verbose("... done");
    } catch (...) {
        log.fmt_verbose("... failed!");
    }
}

object<socket> connect_tcp(const tIProcessId& endpoint, int mtu, long timeout)
{
    const object<socket> sock(new socket(socket::tcp_socket, endpoint));
    set_mtu(*sock.get(), mtu);
    sock->connect(timeout);
    return sock;
}

}  // namespace bruk
