/*
 * Turns the challenges of a 401 or 407 answer into parameter maps and writes Basic or Digest
 * credentials into a request. get_http_auth collects the offers, can_digest_auth tells whether a
 * Digest offer can be met, and set_digest_auth repeats that check before it hashes. The proxy flag
 * only picks the field names, so reading and writing must use the same value. The request's method
 * and URI must be final before set_digest_auth runs, because both go into the hash.
 */
#include "http/xnet-http-auth.h"

#include "base/bruk_entropy.h"
#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_fmt.h"
#include "base/bruk_hash.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text-hex.h"
#include "base/xstd-text.h"

#include <string>
#include <vector>

namespace xnet {

namespace {

[[noreturn]] void parse_error()
{
    XSTD_THROW("/xnet/http_auth/parse", "Parse error");
}

// Digest nests its hashes as hex text, not as raw bytes, so the inner hashes pass through here
// too.
std::string hex_md5(const std::string& data)
{
    return xstd::hexcode(bruk::get_md5(data));
}

// The lower-case qop list, split at "," with blanks around each piece trimmed.
std::vector<std::string> digest_qop_list(const auth_params& params)
{
    std::vector<std::string> list;
    for (const auto& piece : xstd::split(",", xstd::lc(xstd::take(params, "qop")))) {
        std::string item = xstd::trim(" \t", piece);
        // A missing qop, an empty one and stray commas all end as no item, so callers need only
        // test for an empty list.
        if (!item.empty())
            list.push_back(item);
    }
    return list;
}

// Compares whole items: "auth" is not found in a list that holds only "auth-int".
bool has(const std::vector<std::string>& list, const char* item)
{
    for (const auto& piece : list)
        if (piece == item)
            return true;
    return false;
}

}  // namespace

std::string get_field_authenticate(bool proxy)
{
    return proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
}

std::string get_field_authorization(bool proxy)
{
    return proxy ? "Proxy-Authorization" : "Authorization";
}

// Collects the pairs in a local map and merges them only at the end, so a parse error leaves
// `into` untouched. For example, Digest realm="a,b", qop=auth gives "digest" with realm a,b and
// qop auth.
void parse_challenge(const std::string& value, auth_challenges& into)
{
    const size_t space = value.find(' ');
    if (space == std::string::npos) {
        // A bare scheme such as "NTLM" still gets an entry, with no parameters; an entry already
        // there keeps its own.
        into[xstd::lc(value)];
        return;
    }
    auth_params params;
    size_t pos = space + 1;
    while (true) {
        const size_t eq = value.find('=', pos);
        // Text after the scheme must hold a name=value pair. A trailing comma fails here too, as
        // the loop then looks for one more "=".
        if (eq == std::string::npos)
            parse_error();
        const std::string name = xstd::lc(value.substr(pos, eq - pos));
        pos = eq + 1;
        if (pos >= value.size()) {
            params[name] = "";
            break;
        }
        if (value[pos] == '"') {
            // Searching for the closing quote first keeps commas inside a quoted value from ending
            // it.
            const size_t close = value.find('"', pos + 1);
            if (close == std::string::npos)
                parse_error();
            params[name] = value.substr(pos + 1, close - pos - 1);
            pos = close + 1;
            if (pos >= value.size())
                break;
            if (value[pos] != ',')
                parse_error();
            ++pos;
        } else {
            const size_t comma = value.find(',', pos);
            if (comma == std::string::npos) {
                params[name] = value.substr(pos);
                break;
            }
            params[name] = value.substr(pos, comma - pos);
            pos = comma + 1;
        }
        if (pos < value.size() && value[pos] == ' ')
            ++pos;
    }
    // A scheme offered twice ends as one entry: a later value replaces the earlier one of the same
    // name, and other names stay.
    auth_params& merged = into[xstd::lc(value.substr(0, space))];
    for (auto& [name, v] : params)
        merged[name] = v;
}

auth_challenges get_http_auth(const xstd::http& response, bool proxy)
{
    const std::string wanted = xstd::lc(get_field_authenticate(proxy));
    auth_challenges result;
    for (const auto& [name, values] : response.fields) {
        if (xstd::lc(name) != wanted)
            continue;
        for (const auto& value : values) {
            // One malformed offer must not hide the schemes that do parse.
            try {
                parse_challenge(value, result);
            } catch (const bruk::exception& e) {
                bruk::fmt_dbg("HTTP tunnel", true).fmt_verbose("skipping challenge: %1%", e.description());
            }
        }
    }
    return result;
}

bool can_digest_auth(const auth_params& params, bool allow_auth_int)
{
    const std::string algorithm = xstd::lc(xstd::take(params, "algorithm"));
    if (!algorithm.empty() && algorithm != "md5" && algorithm != "md5-sess")
        return false;
    const auto qop = digest_qop_list(params);
    // Without a qop the older response form is used, which needs no cnonce. MD5-sess hashes a
    // cnonce into its key, and set_digest_auth makes one only when a qop is chosen, so that pair
    // is refused.
    if (qop.empty() && algorithm != "md5-sess")
        return true;
    return has(qop, "auth") || (allow_auth_int && has(qop, "auth-int"));
}

void set_basic_auth(xstd::http& request, bool proxy, const std::string& user, const std::string& password)
{
    // The first colon separates user from password in the decoded text, so only the password may
    // contain one.
    if (user.find(':') != std::string::npos)
        XSTD_THROW("/xnet/set_basic_auth", "Username cannot contain ':'");
    request.set_field(get_field_authorization(proxy),
                      "Basic " + xstd::encode_base64(user + ":" + password, xstd::base64_encoding).to_string());
}

std::string digest_response(const digest_input& in)
{
    std::string ha1 = hex_md5(in.user + ":" + in.realm + ":" + in.password);
    // The session form hashes the first hash again with both nonces, so in.cnonce must be filled
    // by now.
    if (in.sess)
        ha1 = hex_md5(ha1 + ":" + in.nonce + ":" + in.cnonce);
    std::string a2 = in.method + ":" + in.uri;
    if (in.qop == "auth-int")
        a2 += ":" + hex_md5(in.body);
    // With a qop the text is ha1:nonce:nc:cnonce:qop:ha2, without one just ha1:nonce:ha2. The
    // values must equal those sent in the header, or the server computes another hash.
    std::string text = ha1 + ":" + in.nonce;
    if (!in.qop.empty())
        text += ":" + in.nc + ":" + in.cnonce + ":" + in.qop;
    return hex_md5(text + ":" + hex_md5(a2));
}

void set_digest_auth(xstd::http& request, bool proxy, const auth_params& params, const std::string& user,
                     const std::string& password, bool allow_auth_int, const std::string& body)
{
    if (user.find('"') != std::string::npos)
        XSTD_THROW("/xnet/set_digest_auth", "Username cannot contain double quote");
    if (!can_digest_auth(params, allow_auth_int))
        XSTD_THROW("/xnet/set_digest_auth", "Cannot perform digest authorization");
    const auto qops = digest_qop_list(params);
    digest_input in;
    if (has(qops, "auth"))
        in.qop = "auth";
    // Runs after the "auth" test so that "auth-int" wins when both are offered and the caller
    // allows it.
    if (allow_auth_int && has(qops, "auth-int"))
        in.qop = "auth-int";
    in.user = user;
    in.password = password;
    in.realm = xstd::take(params, "realm");
    in.nonce = xstd::take(params, "nonce");
    in.method = request.method;
    in.uri = request.uri;
    // The count fits a single use of each server nonce.
    in.nc = "00000001";
    in.sess = xstd::lc(xstd::take(params, "algorithm")) == "md5-sess";
    if (!in.qop.empty())
        in.cnonce = xstd::hexcode(xstd::get_random_bytes(16));
    in.body = body;

    std::vector<std::string> items;
    items.push_back("username=\"" + user + "\"");
    items.push_back("realm=\"" + in.realm + "\"");
    if (!in.qop.empty())
        items.push_back("qop=\"" + in.qop + "\"");
    items.push_back(std::string("algorithm=\"MD5") + (in.sess ? "-sess" : "") + "\"");
    items.push_back("uri=\"" + in.uri + "\"");
    items.push_back("nonce=\"" + in.nonce + "\"");
    if (!in.qop.empty()) {
        items.push_back("nc=" + in.nc);
        items.push_back("cnonce=\"" + in.cnonce + "\"");
    }
    // Built once every field of `in` is set, since the hash covers the same values as the items
    // above.
    items.push_back("response=\"" + digest_response(in) + "\"");
    // Tests for presence, not content, so an empty opaque value is still echoed.
    if (params.count("opaque"))
        items.push_back("opaque=\"" + xstd::take(params, "opaque") + "\"");
    if (params.count("charset"))
        items.push_back("charset=" + xstd::take(params, "charset"));
    request.set_field(get_field_authorization(proxy), "Digest " + xstd::join(", ", items));
}

}  // namespace xnet
