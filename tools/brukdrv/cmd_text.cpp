// brukdrv text | url | hash | rand
#include "driver.h"

#include "base/bruk_hash.h"
#include "base/bruk_rand.h"
#include "base/bruk_url.h"
#include "base/bruk_urlcode.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text-conv.h"
#include "base/xstd-text-hex.h"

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

// Blocks small enough for the allocator to reuse the same memory each time
// (larger ones come fresh from the kernel, and every page of them faults).
constexpr size_t stream_block = 3 << 14;

// Standard input through an incremental digest, a block at a time.
template <typename Digest>
std::string streamed_digest()
{
    Digest digest;
    read_stdin_blocks(stream_block, [&](const std::string& block) { digest.update(netbuf::from_string(block)); });
    return digest.finish();
}

// Standard input encoded a block at a time: blocks of a multiple of three
// bytes encode to exactly the pieces of the whole input's encoding.
void streamed_b64enc()
{
    read_stdin_blocks(stream_block, [](const std::string& block) {
        write_stdout(xstd::encode_base64(block, xstd::base64_encoding).to_string());
    });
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
        {"hexcode", xstd::hexcode},
        {"dehexcode", dehexcode}, {"urlencode", urlencode}, {"urldecode", urldecode},
        {"utf16le", xstd::to_utf16le},
    };
    if (args.size() == 1 && args[0] == "b64enc") {
        streamed_b64enc();
        return 0;
    }
    if (args.size() == 1 && args[0] == "b64dec") {
        // Decoded in place: nothing is written unless all of it decodes.
        std::string text = read_stdin();
        xstd::decode_base64(text, xstd::base64_encoding);
        write_stdout(text);
        return 0;
    }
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
    static const std::map<std::string, std::string (*)()> digests = {
        {"md4", [] { return xstd::get_md4(read_stdin()); }},
        {"md5", streamed_digest<xstd::md5>},
        {"sha512", streamed_digest<xstd::sha512>},
    };
    if (args.size() != 1 || !digests.contains(args[0]))
        throw usage_error("hash needs md4, md5 or sha512");
    std::cout << xstd::hexcode(digests.at(args[0])()) << '\n';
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
