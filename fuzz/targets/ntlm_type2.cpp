// A proxy's or server's authentication challenges from hostile bytes: the
// first byte picks raw NTLM type-2 bytes or authenticate field values (split
// at zero bytes) for a 407 or 401 answer. Reading fails only with
// bruk::exception; a read type-2 message always yields an 8-byte nonce and a
// type-3 answer; every parsed challenge has a lower-case scheme, and a Digest
// challenge the encoder accepts must produce an authorization field.
#include "fuzz_support.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/xstd-text.h"
#include "http/xnet-http-auth.h"
#include "http/xnet-http-ntlm.h"

#include <string>

namespace {

void read_type2(const std::string& bytes)
{
    xnet::ntlm_challenge challenge;
    try {
        challenge = xnet::decode_message_2(bytes);
    } catch (const bruk::exception&) {
        return;
    }
    fuzz::expect(challenge.nonce.size() == 8, "a type-2 message gave a nonce that is not 8 bytes");
    const std::string answer = xnet::make_ntlm_type3(challenge, "host", "domain", "user", "password");
    fuzz::expect(answer.size() >= 64 && answer.compare(0, 8, std::string("NTLMSSP\0", 8)) == 0,
                 "a type-3 answer has no header");
}

void answer_challenges(fuzz::input& in, bool proxy)
{
    xstd::http response;
    response.is_request = false;
    response.status = proxy ? 407 : 401;
    const std::string field = xnet::get_field_authenticate(proxy);
    bool any = false;
    while (!in.empty()) {
        const std::string value = in.field();
        xnet::auth_challenges one;
        try {
            xnet::parse_challenge(value, one);
        } catch (const bruk::exception&) {
        }
        if (!any)
            response.set_field(field, value);
        any = true;
    }
    if (!any)
        return;

    const xnet::auth_challenges challenges = xnet::get_http_auth(response, proxy);
    for (const auto& [scheme, params] : challenges) {
        fuzz::expect(scheme == xstd::lc(scheme), "a scheme is not lower-case");
        if (scheme != "digest")
            continue;
        for (const bool allow_auth_int : {false, true}) {
            if (!xnet::can_digest_auth(params, allow_auth_int))
                continue;
            xstd::http request;
            request.is_request = true;
            request.method = "CONNECT";
            request.uri = "127.0.0.1:443";
            try {
                xnet::set_digest_auth(request, proxy, params, "user", "password", allow_auth_int, "body");
            } catch (const bruk::exception&) {
                continue;
            }
            fuzz::expect(!request.get_field(xnet::get_field_authorization(proxy)).empty(),
                         "an accepted Digest challenge wrote no authorization");
        }
    }

    xstd::http request;
    request.is_request = true;
    try {
        xnet::set_ntlm_auth3(request, proxy, response, "host", "domain", "user", "password");
    } catch (const bruk::exception&) {
        return;
    }
    const std::string written = request.get_field(xnet::get_field_authorization(proxy));
    fuzz::expect(written.compare(0, 5, "NTLM ") == 0, "a type-3 answer is not an NTLM authorization");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    // Skipped challenges are logged; a line per input would slow the run to a crawl.
    bruk::errlog::set_logline_callback_all([](const char*) {});
    fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    if ((mode & 1) == 0) {
        read_type2(in.rest());
        return 0;
    }
    answer_challenges(in, (mode & 2) != 0);
    return 0;
}
