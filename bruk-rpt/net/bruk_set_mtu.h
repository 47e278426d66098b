// bruk::set_mtu: bounds the pieces a socket writes and its kernel send buffer
// to a configured size, for networks that break on large packets;
// bruk::connect_tcp opens a TCP connection with that bound in place.
//
// Thread-safe as far as the socket is (its owner calls it). set_mtu never
// throws: a step that fails is logged ("... failed!") and the socket keeps
// what was set. connect_tcp throws what creating and connecting the socket
// throw.
#pragma once

#include "base/bruk_object.h"
#include "net/bruk_procid.h"
#include "net/bruk_socket.h"

namespace bruk {

// Nothing for mtu <= 0; otherwise max_send = mtu and a send buffer of
// mtu * 3 / 2 bytes, each step logged on the "AutoTransport" channel.
void set_mtu(socket& s, int mtu);

// A new TCP socket to endpoint, bounded by set_mtu before it connects
// (waiting at most timeout seconds).
object<socket> connect_tcp(const tIProcessId& endpoint, int mtu, long timeout);

}  // namespace bruk
