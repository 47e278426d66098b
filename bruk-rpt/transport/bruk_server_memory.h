// What servers told the client and the client remembers per target: its last
// public address, and per service the list of additional servers with its age.
//
// The public address is a per-user configuration value under
// "AutoTransport/Last public IP/<domain of the target>". The additional
// servers live in the QSettings store of organisation "Kvomar", application
// "AutoTransport additional servers", under "<target>__<service>", as the
// text "<age>:<service>/<server list>"; of two lists the one with the greater
// age is kept.
//
// Free functions without state; any thread may call them (the stores
// serialise their own file access). Nothing here throws on bad input and
// storage failures are silent. Log lines go to the verbose "AutoTransport"
// channel.
#pragma once

#include <cstdint>
#include <string>

namespace bruk {

// The part of a wildcard target that names the domain: after the first "*",
// from the first "." on. A target without "*" is returned unchanged.
std::string boost_transport_tgt(const std::string& target);

void save_my_ip(const std::string& target, const std::string& address);
// The remembered address, or empty.
std::string my_saved_ip(const std::string& target);

// Exactly four decimal numbers of 0 to 255 (one to three digits each) joined
// by dots, and nothing else.
bool is_dotted_quad(const std::string& text);

// Splits "<age>:<service>/<list>": on success age and service are set, text
// keeps only the list, and true is returned; otherwise nothing changes.
bool parse_additional(int64_t& age, std::string& service, std::string& text);

// Stores the additional text for the target unless the stored list is newer;
// afterwards additional holds the list that won.
void save_additional(const std::string& target, std::string& additional);

}  // namespace bruk
