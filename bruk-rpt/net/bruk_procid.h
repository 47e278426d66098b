// tIProcessId: an IPv4 endpoint value, its text forms, and the resolution of
// host names and destination texts ("host:port" and "host:port list").
//
// The address is held in host order: the first dotted part is the most
// significant byte. Conversion to network order happens only where a socket
// address is built or read (bruk_socket).
//
// All functions are thread-safe and keep no state; nothing is cached.
// Throws bruk::exception: "Unknown host <host>" for an empty or unresolvable
// host, "Error parsing <address:ports...> parameter" for a port list text
// without a colon or without any port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tIProcessId {
    tIProcessId() = default;
    tIProcessId(uint32_t address, uint16_t port_number) : ip(address), port(port_number) {}

    bool operator==(const tIProcessId& other) const = default;

    uint32_t ip = 0;
    uint16_t port = 0;
};

// 0 and the first IPv4 address of the host, or -1 when it cannot be resolved.
int getAddrFromName(const char* host, uint32_t* address);

namespace bruk {

uint32_t get_iaddr(const std::string& host);

// True when the text starts with four unsigned decimal numbers joined by dots
// (a part above 255 still counts, and anything may follow).
bool is_ip(const std::string& text);

// "host:port, port ...": the host and every port (low 16 bits) in order.
void get_procid(const std::string& text, std::string& host, std::vector<uint16_t>& ports);
// "host[:port]" resolved; the default port applies when there is no colon or
// the port is no number. Logs the outcome on the "AutoTransport" channel.
tIProcessId get_procid(const std::string& text, uint16_t default_port);

std::string addr_as_string(uint32_t ip);
std::string addr_as_string(uint16_t port);
std::string addr_as_string(const tIProcessId& endpoint);

}  // namespace bruk
