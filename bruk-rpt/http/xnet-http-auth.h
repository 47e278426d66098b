// Header encoders for HTTP authentication towards a web proxy or a server:
// reading the challenges of a 401/407 answer and writing Basic (RFC 7617) and
// Digest (RFC 2617: MD5 and MD5-sess, qop "auth" or "auth-int") credentials.
//
// Every function works on values the caller owns and keeps no state, so all
// are thread-safe. Failures throw bruk::exception through xstd::exception_wrap
// with a path-like code ("/xnet/http_auth/parse", "/xnet/set_basic_auth",
// "/xnet/set_digest_auth").
#pragma once

#include "http/xstd-http.h"

#include <map>
#include <string>

namespace xnet {

using auth_params = std::map<std::string, std::string>;
// Lower-case scheme name -> lower-case parameter name -> value without quotes.
using auth_challenges = std::map<std::string, auth_params>;

std::string get_field_authenticate(bool proxy);
std::string get_field_authorization(bool proxy);

// Every challenge of every authenticate field. A challenge that does not
// parse is left out (and logged); the others are kept.
auth_challenges get_http_auth(const xstd::http& response, bool proxy);
// Reads one challenge value; throws "/xnet/http_auth/parse" "Parse error".
void parse_challenge(const std::string& value, auth_challenges& into);

bool can_digest_auth(const auth_params& params, bool allow_auth_int);

void set_basic_auth(xstd::http& request, bool proxy, const std::string& user, const std::string& password);

// The inputs of one Digest response computation.
struct digest_input {
    std::string user, password, realm, nonce, method, uri, qop, nc, cnonce;
    bool sess = false;
    std::string body;  // hashed only for qop "auth-int"
};
// The lower-case hex response of RFC 2617 section 3.2.2.1.
std::string digest_response(const digest_input& in);

void set_digest_auth(xstd::http& request, bool proxy, const auth_params& params, const std::string& user,
                     const std::string& password, bool allow_auth_int, const std::string& body);

}  // namespace xnet
