// The transport selector's connection attempts: one typed record per
// transport type, and the stored form they are packed to and read from (the
// remembered last success).
//
// attempt_record is the stored form, field by field in the order packed:
// type, strings, addrs, uints, ports. Only attempt reads and writes its
// positional fields; what each type keeps where:
//   "direct"        addrs: address and destination port
//   "https-direct"  addrs: address and 443
//   "httpt-direct"  strings: host:tunnel port, original destination, proxy
//                   user, proxy password; ports: destination port
//   "httpt-proxy"   strings: HTTP proxy, then as "httpt-direct"; ports: as
//                   "httpt-direct"
//   "https-proxy"   strings: HTTPS proxy, host:443, proxy user, proxy password
// uints is part of the record and always empty.
//
// A record that is none of these shapes exactly (another type, a missing or an
// extra field) reads as an attempt_kind::unknown holding it unchanged, so it
// packs back to the same bytes and is never tried.
//
// Plain values: copies are independent; no call touches shared state.
// Throws: attempt_record::unpack and attempt::unpack the packet parser's
// bruk::exception on a malformed record; nothing else throws but allocation.
#pragma once

#include "net/bruk_procid.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace bruk {

struct attempt_record {
    std::string type;
    std::vector<std::string> strings;
    std::vector<tIProcessId> addrs;
    std::vector<uint32_t> uints;
    std::vector<uint16_t> ports;

    std::string pack() const;
    static attempt_record unpack(const std::string& packed);
};

// The preset proxy account of the settings, offered once by a tunnel.
struct proxy_account {
    std::string user;
    std::string password;
};

namespace attempt_kind {

// A TCP connection to the endpoint.
struct direct {
    tIProcessId endpoint;
};

// A TCP connection to the endpoint (port 443), then the TLS client handshake.
struct https_direct {
    tIProcessId endpoint;
};

// The HTTP tunnel to target (host:tunnel port), forwarding to port.
struct httpt_direct {
    std::string target;
    std::string original;
    proxy_account account;
    uint16_t port = 0;
};

// As httpt_direct, through the HTTP proxy.
struct httpt_proxy {
    std::string proxy;
    std::string target;
    std::string original;
    proxy_account account;
    uint16_t port = 0;
};

// The proxy's CONNECT to target (host:443), then the TLS client handshake.
struct https_proxy {
    std::string proxy;
    std::string target;
    proxy_account account;
};

// A stored record of no type above, kept as read.
struct unknown {
    attempt_record stored;
};

}  // namespace attempt_kind

struct attempt {
    using kind_t = std::variant<attempt_kind::direct, attempt_kind::https_direct, attempt_kind::httpt_direct,
                                attempt_kind::httpt_proxy, attempt_kind::https_proxy, attempt_kind::unknown>;

    kind_t kind;
    // Higher comes first; not part of the stored form.
    int priority = 0;

    // a before b when a's priority is greater.
    bool operator<(const attempt& other) const { return priority > other.priority; }

    static attempt from_record(const attempt_record& record);
    attempt_record record() const;
    std::string pack() const { return record().pack(); }
    static attempt unpack(const std::string& packed) { return from_record(attempt_record::unpack(packed)); }

    // "direct", "https-direct", "httpt-direct", "httpt-proxy", "https-proxy",
    // or the stored type of an unknown record.
    std::string type() const;
    bool known() const { return !std::holds_alternative<attempt_kind::unknown>(kind); }
    // What the attempt does, followed by " (priority)".
    std::string description() const;
};

}  // namespace bruk
