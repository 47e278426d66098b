// bruk::set_mtu: bounds the pieces a socket writes and its kernel send buffer
// to a configured size, for networks that break on large packets.
//
// Thread-safe as far as the socket is (its owner calls it). Never throws: a
// step that fails is logged ("... failed!") and the socket keeps what was set.
#pragma once

#include "bruk_socket.h"

namespace bruk {

// Nothing for mtu <= 0; otherwise max_send = mtu and a send buffer of
// mtu * 3 / 2 bytes, each step logged on the "AutoTransport" channel.
void set_mtu(socket& s, int mtu);

}  // namespace bruk
