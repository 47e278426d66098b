// brukdrv auth basic|digest|ntlm1|ntlm3
#include "driver.h"

#include "base/xstd-text-b64.h"
#include "base/xstd-text.h"
#include "http/xnet-http-auth.h"
#include "http/xnet-http-ntlm.h"
#include "http/xstd-http.h"

namespace brukdrv {

namespace {

// Builds HTTP authentication values from command-line arguments and prints each on a line of its
// own. cmd_auth picks the handler by the first argument, and that word stays in the list, so a
// handler's own parameters start at index 1. Wrong counts raise usage_error before any value is
// computed.
std::string b64(const std::string& bytes)
{
    return xstd::encode_base64(bytes, xstd::base64_encoding).to_string();
}

int auth_basic(const args_t& args)
{
    if (args.size() != 3)
        throw usage_error("auth basic USER PASSWORD");
    xstd::http request;
    xnet::set_basic_auth(request, false, args[1], args[2]);
    write_stdout(request.get_field("Authorization") + "\n");
    return 0;
}

int auth_digest(const args_t& args)
{
    // The counts include the command word: nine required parameters make 10, and the optional
    // ALGORITHM makes 11.
    if (args.size() != 10 && args.size() != 11)
        throw usage_error("auth digest USER PASSWORD REALM NONCE METHOD URI QOP NC CNONCE [ALGORITHM]");
    xnet::digest_input in;
    in.user = args[1];
    in.password = args[2];
    in.realm = args[3];
    in.nonce = args[4];
    in.method = args[5];
    in.uri = args[6];
    // Only QOP and ALGORITHM are lower-cased; the other inputs are passed on exactly as typed.
    in.qop = xstd::lc(args[7]);
    in.nc = args[8];
    in.cnonce = args[9];
    if (args.size() == 11) {
        const std::string algorithm = xstd::lc(args[10]);
        if (algorithm != "md5" && algorithm != "md5-sess")
            throw usage_error("ALGORITHM is MD5 or MD5-sess");
        in.sess = algorithm == "md5-sess";
    }
    write_stdout(xnet::digest_response(in) + "\n");
    return 0;
}

int auth_ntlm1(const args_t& args)
{
    if (args.size() != 3)
        throw usage_error("auth ntlm1 HOST DOMAIN");
    write_stdout(b64(xnet::make_ntlm_type1(args[1], args[2])) + "\n");
    return 0;
}

int auth_ntlm3(const args_t& args)
{
    if (args.size() != 6)
        throw usage_error("auth ntlm3 USER PASSWORD DOMAIN HOST TYPE2");
    // Decoding works in place, so it needs a copy of the constant argument.
    std::string type2 = args[5];
    xstd::decode_base64(type2, xstd::base64_encoding);
    const auto challenge = xnet::decode_message_2(type2);
    // The order here is host, domain, user, password, unlike the command line. All four are
    // strings, so the compiler would not notice a swap.
    write_stdout(b64(xnet::make_ntlm_type3(challenge, args[4], args[3], args[1], args[2])) + "\n");
    return 0;
}

}  // namespace

int cmd_auth(const args_t& args)
{
    // An empty list gives an empty command, which ends in the usage_error below instead of an
    // out-of-range access.
    const std::string command = args.empty() ? std::string() : args[0];
    if (command == "basic")
        return auth_basic(args);
    if (command == "digest")
        return auth_digest(args);
    if (command == "ntlm1")
        return auth_ntlm1(args);
    if (command == "ntlm3")
        return auth_ntlm3(args);
    throw usage_error("unknown auth command");
}

}  // namespace brukdrv
