// bruk::rptSocket: the plain TCP transport, one connected bruk::socket driven
// by the socket poller (bruk_poller.h) and presented as an rptTransport.
//
// Ownership: always held through bruk::object handles. start() registers a
// handle to the object itself with the poller, so it lives while registered;
// disconnect() ends that registration and drops the socket (closed when its
// last handle goes) and the sink. A started transport must be disconnected,
// by its owner or by the peer, before it can be destroyed.
//
// Threads: every operation takes the global lock for its whole run; event runs
// on a selector thread with it held. A sink may therefore call send or
// disconnect from inside its callbacks, and send may call queue_empty on the
// calling thread before it returns.
//
// Events: received with each piece read; queue_empty whenever a write (from
// send or from a writable event) leaves the queue empty; broken exactly once
// when the peer closes or a read, write or TLS step fails, after the transport
// disconnected itself, and never after the owner's disconnect. While paused
// (pause_receive) the socket is polled for writing alone; a hang-up or error
// it reports then ends the pipe as broken, unread bytes with it.
//
// Throws: send ":Error in 'send'" when there is no socket, or the socket's
// write failure; ioctl ":Error in 'get'" when there is no socket, or what the
// socket's ioctl throws; disconnect what the poller's remove throws.
#pragma once

#include "base/bruk_object.h"
#include "net/bruk_socket.h"
#include "net/bruk_transport.h"

#include <cstdint>

namespace bruk {

class rptSocket : public rptModuleSink, public rptTransport {
public:
    rptSocket() = default;
    ~rptSocket() override = default;
    rptSocket(const rptSocket&) = delete;
    rptSocket& operator=(const rptSocket&) = delete;

    // Attaches a connected socket, makes it non-blocking and begins polling.
    void start(const object<rptTransportSink>& new_sink, const object<socket>& connected);

    void event(int fd) override;

    void send(const netbuf& data) override;
    void disconnect() override;
    void set_sink(const object<rptTransportSink>& new_sink) override;
    void no_delay() override;
    int64_t last_received() override;
    void ioctl(const std::string& request, std::string& reply) override;
    void pause_receive(bool paused) override;

private:
    int64_t last_rx = 0;
    bool receive_paused = false;
    object<rptTransportSink> sink;
    object<socket> sock;
};

}  // namespace bruk
