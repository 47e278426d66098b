// Destination rewriting for the servers' DNS load balancing, and the server
// name in an HTTP "Server" field.
//
// A target "geo*.<domain>" turns a bare address into a generated name under
// the domain; a "*" anywhere else in a name is replaced by the client's last
// remembered public address for the target (bruk_server_memory.h) encoded as
// letters, plus random letters, so each look-up asks the balancer afresh.
//
// Free functions without state; any thread may call them. Nothing here throws
// on bad input; log lines go to the verbose "AutoTransport" channel.
#pragma once

#include "http/xstd-http.h"

#include <string>

namespace bruk {

// Every "*" of the name replaced (see above); the target selects the
// remembered address.
std::string expand_star(const std::string& name, const std::string& target);

// Rewrites the destination from a new value: the "geo*." form when current
// starts with it and the value is an address, else the value with its "*"
// expanded. True when the destination changed.
bool set_target(std::string& destination, const std::string& current, const std::string& value);
bool set_target(std::string& destination, const std::string& current, const xstd::http& response);

// The server name in a "Server" field: the third word, else the second, else
// empty.
std::string get_server_from_serverfield(const std::string& text);
std::string get_server_from_serverfield(const xstd::http& response);

// set_target with the server name of the field; false when it names none.
bool set_target_serverfield(std::string& destination, const std::string& current, const std::string& field);

}  // namespace bruk

char dot_to_minus(char c);
