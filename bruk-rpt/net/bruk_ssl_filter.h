// bruk::SSLFilter: a buffer-to-buffer TLS filter, the hook through which a
// socket encrypts what it sends and decrypts what it receives.
//
// A filter turns plain bytes into records to write (send), records read into
// plain bytes (receive, possibly empty while the handshake runs or a record is
// incomplete), and hands out records it wants written on its own, such as
// handshake messages (flush_send). The TLS layer implements it; a socket holds
// it through a bruk::object handle and deletes that handle when it closes.
//
// A filter belongs to the one socket that holds it and is used under that
// socket's rules (one thread at a time). Failures are bruk::exception and
// pass through the socket unchanged.
#pragma once

#include "base/bruk_netbuf.h"

namespace bruk {

class SSLFilter {
public:
    virtual ~SSLFilter() = default;

    virtual netbuf send(const netbuf& plain) = 0;
    virtual netbuf receive(const netbuf& records) = 0;
    virtual netbuf flush_send() = 0;
    virtual bool handshake_done() = 0;
};

}  // namespace bruk
