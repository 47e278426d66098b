// The TLS filter and its use on sockets.
//
// xyssl_create_filter makes a buffer-to-buffer bruk::SSLFilter: plaintext in,
// records out (send), records in, plaintext out (receive). It runs a TLS
// transport (bruk_rptxyssl.h) over an in-memory pipe, so a client filter has
// its first handshake message ready in flush_send as soon as it is made.
// After any TLS failure the filter refuses: send throws "flush" once and
// "check_error" afterwards, the other calls throw "check_error". Bytes that
// were decrypted before a failure in receive (data that came with the
// peer's close notification) are returned first; the next call throws.
//
// xyssl_enable_on_socket installs a new filter as a socket's TLS filter;
// ssl_connect_if_supported does so with an unverified client context and
// drives the handshake on the socket (bruk::socket::wait_for_ssl_handshake).
// That session only makes the stream look like HTTPS: it accepts any server
// certificate.
//
// Ownership: a filter owns its pipe and transport, and through them the
// session and the context; destroying it disconnects the transport. A socket
// owns the filter installed on it.
//
// Threads: one filter is used by one thread at a time; its transport takes
// the global lock. Only the client role exists: a server role throws
// "rptXYSSL".
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "net/bruk_socket.h"
#include "net/bruk_ssl_filter.h"
#include "net/bruk_xyssl.h"

namespace bruk {

object<SSLFilter> xyssl_create_filter(const object<xyssl_ctx>& ctx, bool server);

// Throws "xyssl_enable_on_socket" when the socket has a filter already.
void xyssl_enable_on_socket(socket& s, const object<xyssl_ctx>& ctx, bool server);

// Installs an unverified client filter on the connected socket and completes
// the handshake within `timeout` seconds; plain bytes that came with the end
// of the handshake are left in `out`. `early` holds bytes of the server's TLS
// stream that were read off the socket already (after a proxy's answer); they
// are fed to the session first. Throws what the handshake throws
// ("wait_for_ssl_handshake" on a time-out or a peer that closed).
bool ssl_connect_if_supported(long timeout, const object<socket>& s, netbuf& out, const netbuf& early = netbuf());

}  // namespace bruk
