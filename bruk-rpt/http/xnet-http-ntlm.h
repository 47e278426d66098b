// NTLM version 1 messages for proxy authentication: the type-1 negotiation,
// the reading of the server's type-2 challenge and the type-3 answer.
//
// The LM slot of the type-3 message carries the NT response as well, so no
// LM hash ever leaves the machine; lm_hash exists for checking the
// algorithm against published values only.
//
// Stateless and thread-safe. Failures throw bruk::exception through
// xstd::exception_wrap ("/xnet/set_ntlm_auth3", "/xnet/ntlm/...",
// "/xnet/ntlm_response").
#pragma once

#include "http/xstd-http.h"

#include <cstdint>
#include <string>

namespace xnet {

// The type-1 message: workstation and domain upper-cased, 8-bit.
std::string make_ntlm_type1(const std::string& host, const std::string& domain);
void set_ntlm_auth1(xstd::http& request, bool proxy, const std::string& host, const std::string& domain);

struct ntlm_challenge {
    uint16_t flags = 0;
    std::string nonce;  // 8 bytes
};
ntlm_challenge decode_message_2(const std::string& message);

// The 16-byte NT hash (MD4 of the UTF-16LE password) and the 16-byte LM hash.
std::string nt_hash(const std::string& password);
std::string lm_hash(const std::string& password);
// Three DES encryptions of the 8-byte nonce under the 21-byte key (the hash
// followed by 5 zero bytes): the 24-byte response.
std::string ntlm_response(const std::string& key21, const std::string& nonce);

std::string make_ntlm_type3(const ntlm_challenge& challenge, const std::string& host, const std::string& domain,
                            const std::string& user, const std::string& password);
// Reads the type-2 challenge from the response's authenticate field and sets
// the type-3 answer as the request's authorization field.
void set_ntlm_auth3(xstd::http& request, bool proxy, const xstd::http& response, const std::string& host,
                    const std::string& domain, const std::string& user, const std::string& password);

}  // namespace xnet
