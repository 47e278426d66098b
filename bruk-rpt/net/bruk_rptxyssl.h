// bruk::rptXYSSL: a TLS client transport over another transport. What is
// handed to send goes out encrypted through the lower transport; records that
// the lower transport receives are decrypted and passed to the upper sink.
//
// It is an rptTransport to its upper sink and an rptTransportSink to its
// lower transport. States: 0 client handshake, 2 established (the handshake
// completed), 3 closed (a TLS failure or disconnect); no state leads back.
// Plaintext sent before the handshake completes waits and goes out with the
// first flush after it.
//
// Ownership: held through bruk::object handles; it holds the upper sink, the
// lower transport and the session (which holds the context). disconnect
// drops the sink and the lower transport, which breaks the cycle of a
// transport and its sink holding each other.
//
// Threads: every operation takes the global lock; disconnect calls the upper
// sink's broken and the lower transport's disconnect after releasing it.
//
// Throws: the constructor "rptXYSSL" for the server role; start and send
// "flush" after a TLS failure (the transport is then disconnected); set_sink
// "set_sink" when closed or given an empty handle; last_received and ioctl what the lower transport throws (":Error in
// 'get'" without one). received, broken, no_delay and disconnect never throw.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "net/bruk_transport.h"
#include "net/bruk_xyssl.h"

#include <cstdint>
#include <string>

namespace bruk {

class rptXYSSL : public rptTransport, public rptTransportSink, private xyssl_io {
public:
    rptXYSSL(const object<rptTransportSink>& upper_sink, const object<xyssl_ctx>& ctx, bool server);
    ~rptXYSSL() override;
    rptXYSSL(const rptXYSSL&) = delete;
    rptXYSSL& operator=(const rptXYSSL&) = delete;

    // Attaches the lower transport and sends the client's first handshake
    // message.
    void start(const object<rptTransport>& lower_transport);

    void send(const netbuf& data) override;
    void disconnect() override;
    void set_sink(const object<rptTransportSink>& sink) override;
    void no_delay() override;
    int64_t last_received() override;
    void ioctl(const std::string& request, std::string& reply) override;
    // Passed to the lower transport; what it already read is still decrypted
    // and handed up.
    void pause_receive(bool paused) override;

    void received(const netbuf& data) override;
    void queue_empty() override;
    void broken() override;

    // True once the handshake completed, also after the transport closed.
    bool handshake_done();

private:
    int receive_hook(char* data, int length) override;
    int send_hook(const char* data, int length) override;
    void flush();
    void run_session();

    object<rptTransportSink> upper;
    object<rptTransport> lower;
    netbuf plain_out;
    netbuf cipher_in;
    int state = 0;
    object<xyssl> tls;
};

}  // namespace bruk
