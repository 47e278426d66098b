// Conversions between tIProcessId (host order) and the system's IPv4 socket
// address (network order). Pure functions; thread-safe; never throw.
#pragma once

#include "net/bruk_procid.h"

#include <netinet/in.h>

namespace bruk {

inline sockaddr_in to_sockaddr(const tIProcessId& endpoint)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.ip);
    return address;
}

inline tIProcessId from_sockaddr(const sockaddr_in& address)
{
    return tIProcessId(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
}

}  // namespace bruk
