// The interfaces through which every transport is driven and reports back.
//
// rptTransport is a byte pipe to a server; rptTransportSink receives its
// events; rptModuleSink receives socket-readiness events from the poller
// (bruk_poller.h). Implementations are always held through bruk::object
// handles; a transport and its sink usually hold each other until one of
// them disconnects.
//
// Every transport operation and every sink callback runs with the global lock
// held (bruk_lock.h), so a sink may call back into its transport from inside a
// callback. What each operation throws is told by the implementation.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"

#include <cstdint>
#include <string>

class rptTransportSink {
public:
    // Bytes from the peer, in order.
    virtual void received(const netbuf& data) = 0;
    // The pipe is gone; called at most once, never after the owner's disconnect.
    virtual void broken() = 0;
    // Every byte handed to send has been given to the operating system.
    virtual void queue_empty() = 0;
    virtual ~rptTransportSink() = default;
};

class rptTransport {
public:
    // Queues bytes for the peer.
    virtual void send(const netbuf& data) = 0;
    // Ends the pipe; a second call does nothing.
    virtual void disconnect() = 0;
    virtual void set_sink(const bruk::object<rptTransportSink>& sink) = 0;
    virtual ~rptTransport() = default;
    // Small writes go out at once (TCP_NODELAY) on the pipe's sockets.
    virtual void no_delay() = 0;
    // bruk::relative_time of the last receive event, in milliseconds.
    virtual int64_t last_received() = 0;
    // Control call: request is a packet whose top item is the command name,
    // with its arguments beneath; results are pushed onto reply.
    virtual void ioctl(const std::string& request, std::string& reply) = 0;
    // While paused nothing more is read from the peer, so its TCP window
    // closes and its sends wait; writing goes on. Bytes read before the call
    // may still reach the sink. A peer that hangs up or fails meanwhile
    // still ends the pipe.
    virtual void pause_receive(bool paused) = 0;
};

class rptModuleSink {
public:
    // The registered descriptor is readable, writable, hung up or in error.
    virtual void event(int fd) = 0;
    virtual ~rptModuleSink() = default;
};
