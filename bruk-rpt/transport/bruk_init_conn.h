// Start-up steps of the connection layer, called once by the runtime's
// start-up in this order: init_make_socket (bruk_socket_make.h), init_socket
// (bruk_socket.h), init_util_sock, init_conn. init_conn runs the transport
// selection's own steps. All are idempotent and throw nothing.
#pragma once

namespace bruk {

void init_util_sock();
void init_conn();
// Transport selection's start-up steps; nothing to set up in this system.
void init_conn_at_();
void init_conn_w3proxy_();

}  // namespace bruk
