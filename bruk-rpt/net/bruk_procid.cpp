/*
 * Resolves host names to IPv4 endpoints and converts endpoints to and from text. Both get_procid()
 * forms split at the first colon: one collects a list of ports and leaves the host unresolved,
 * while the other reads one port and passes the host through get_iaddr() to getAddrFromName().
 */
#include "net/bruk_procid.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"
#include "base/xstd-text.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netdb.h>
#include <sys/socket.h>

int getAddrFromName(const char* host, uint32_t* address)
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 lets the result be read as a sockaddr_in.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return -1;
    int result = -1;
    // Only the first result is used, converted from network to host order; the whole list is freed
    // below either way.
    if (found->ai_family == AF_INET && found->ai_addr) {
        *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        result = 0;
    }
    freeaddrinfo(found);
    return result;
}

namespace bruk {

namespace {

const char* const procid_parse_e = "Error parsing <address:ports...> parameter";

}  // namespace

uint32_t get_iaddr(const std::string& host)
{
    uint32_t address = 0;
    if (host.empty() || getAddrFromName(host.c_str(), &address) != 0)
        throw exception("Unknown host " + host);
    return address;
}

bool is_ip(const std::string& text)
{
    unsigned parts[4];
    return std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) == 4;
}

void get_procid(const std::string& text, std::string& host, std::vector<uint16_t>& ports)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        throw exception(procid_parse_e);
    host = text.substr(0, colon);
    std::vector<std::string> pieces;
    get_tokens(&pieces, text.substr(colon + 1), " ,");
    if (pieces.empty())
        throw exception(procid_parse_e);
    // Ports are appended, so entries already in the vector stay. Only the low 16 bits are kept:
    // 65537 becomes 1.
    for (const auto& piece : pieces)
        ports.push_back(static_cast<uint16_t>(destringify<int>(piece)));
}

tIProcessId get_procid(const std::string& text, uint16_t default_port)
{
    std::string host = text;
    unsigned port = default_port;
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
        // When no number follows the colon, sscanf leaves port untouched and the default remains:
        // "alpha:" uses it, "alpha:81" gives 81.
        std::sscanf(text.c_str() + colon + 1, "%u", &port);
        host = text.substr(0, colon);
    }
    fmt_dbg log("AutoTransport", true);
    tIProcessId endpoint;
    try {
        endpoint = tIProcessId(get_iaddr(host), static_cast<uint16_t>(port));
    } catch (...) {
        log.fmt_verbose("cannot resolve [%1%]", host);
        throw;
    }
    log.fmt_verbose("resolved [%1%/%2%]->[%3%]", text, default_port, addr_as_string(endpoint));
    return endpoint;
}

std::string addr_as_string(uint32_t ip)
{
    // Four three-digit parts and three dots take 15 characters, plus the terminating zero.
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (ip >> 24) & 0xFFu, (ip >> 16) & 0xFFu, (ip >> 8) & 0xFFu,
                  ip & 0xFFu);
    return text;
}

std::string addr_as_string(uint16_t port)
{
    return std::to_string(port);
}

std::string addr_as_string(const tIProcessId& endpoint)
{
    // The field types pick the overloads; a plain int argument would be ambiguous between them.
    return addr_as_string(endpoint.ip) + ":" + addr_as_string(endpoint.port);
}

}  // namespace bruk
