// brukdrv text | url | hash | rand
#include "driver.h"

#include "bruk_hash.h"
#include "bruk_rand.h"
#include "bruk_url.h"
#include "bruk_urlcode.h"
#include "xstd-text-b64.h"
#include "xstd-text-conv.h"
#include "xstd-text-hex.h"

#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <map>

namespace brukdrv {

namespace {

using text_fn = std::string (*)(const std::string&);

std::string dehexcode(const std::string& text)
{
    std::string bytes = text;
    xstd::dehexcode(bytes);
    return bytes;
}

std::string b64enc(const std::string& data)
{
    return xstd::encode_base64(data, xstd::base64_encoding).to_string();
}

std::string b64dec(const std::string& text)
{
    std::string bytes = text;
    xstd::decode_base64(bytes, xstd::base64_encoding);
    return bytes;
}

std::string sha512(const std::string& data)
{
    xstd::sha512 digest;
    digest.update(netbuf::from_string(data));
    return digest.finish();
}

// A whole decimal number from 0 to `max`, or usage_error naming `what`.
uint64_t parse_count(const std::string& text, uint64_t max, const char* what)
{
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > max)
        throw usage_error(std::string(what) + " must be a number from 0 to " + std::to_string(max));
    return value;
}

}  // namespace

int cmd_text(const args_t& args)
{
    static const std::map<std::string, text_fn> commands = {
        {"b64enc", b64enc},       {"b64dec", b64dec},       {"hexcode", xstd::hexcode},
        {"dehexcode", dehexcode}, {"urlencode", urlencode}, {"urldecode", urldecode},
        {"utf16le", xstd::to_utf16le},
    };
    if (args.size() != 1 || !commands.contains(args[0]))
        throw usage_error("text needs one of its commands");
    write_stdout(commands.at(args[0])(read_stdin()));
    return 0;
}

int cmd_url(const args_t& args)
{
    if (args.size() != 2 || args[0] != "parse")
        throw usage_error("url parse needs one URL");
    const bruk::url u(args[1]);
    std::cout << "scheme=" << u.scheme << "\nhost=" << u.host << "\nport=" << u.port << "\npath=" << u.path
              << "\ncgi=" << cgi_get_param(u.cgi) << "\nfragment=" << u.fragment << "\nas_string=" << u.as_string()
              << '\n';
    return 0;
}

int cmd_hash(const args_t& args)
{
    static const std::map<std::string, text_fn> digests = {
        {"md4", xstd::get_md4},
        {"md5", xstd::get_md5},
        {"sha512", sha512},
    };
    if (args.size() != 1 || !digests.contains(args[0]))
        throw usage_error("hash needs md4, md5 or sha512");
    std::cout << xstd::hexcode(digests.at(args[0])(read_stdin())) << '\n';
    return 0;
}

int cmd_rand(const args_t& args)
{
    if (args.size() != 2)
        throw usage_error("rand needs a seed and a count");
    const auto seed = static_cast<uint32_t>(parse_count(args[0], std::numeric_limits<uint32_t>::max(), "SEED"));
    const uint64_t count = parse_count(args[1], std::numeric_limits<int32_t>::max(), "COUNT");
    bruk::seed_rand(seed);
    for (uint64_t i = 0; i < count; ++i)
        std::cout << bruk::rand() << '\n';
    return 0;
}

}  // namespace brukdrv
