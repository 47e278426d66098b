// The "PROGRAMS" channel: the server reports a program transfer on it with
// the messages "start", "data", "done", "error" and "cancelled", each ending
// with the transfer id and then the command.
//
// programsSink is the application's receiver; programs::received decodes one
// message and makes exactly one call on the sink (none for another command),
// synchronously on the caller's thread. The sink is borrowed, never owned.
// A malformed message throws bruk::exception (bruk::packet_parse_e or
// bruk::packet_number_too_big_e) before the sink is called. Stateless; any
// thread.
#pragma once

#include "base/bruk_netbuf.h"

#include <cstdint>
#include <string>

namespace bruk {

class programsSink {
public:
    virtual ~programsSink() = default;
    virtual void error(std::string id, std::string message) = 0;
    virtual void done(std::string id) = 0;
    // The extra pair is optional on the wire: "" and 0 when absent.
    virtual void start(std::string id, std::string name, uint64_t size, std::string extra_text,
                       uint64_t extra_number) = 0;
    virtual void data(std::string id, const netbuf& bytes) = 0;
    virtual void cancelled(std::string id) = 0;
};

class programs {
public:
    // The channel's name, "PROGRAMS".
    static std::string proto();
    // Consumes the message.
    static void received(netbuf message, programsSink* sink);
};

}  // namespace bruk
