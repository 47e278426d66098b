// The attempt records: reading and writing their stored form, and the
// description shown for each.
#include "transport/bruk_autotransport_cmd.h"

#include "base/bruk_packet.h"
#include "net/bruk_procid_packet.h"

#include <optional>

namespace bruk {

namespace {

// Converts connection attempts between a variant of typed alternatives and one flat record that
// packs to a string. Reading runs from unpack through from_record to read_kind; writing runs from
// a visit of the variant in record to pack. Both directions share the type names and the positions
// of the strings, so a change on one side needs its match on the other. The visitors are sets of
// lambdas merged by overloaded and have no catch-all, so a new alternative does not compile until
// each visit handles it.
template <class... Fs>
struct overloaded : Fs... {
    using Fs::operator()...;
};
// Lets overloaded{...} deduce its parameters from the lambdas; C++17 does not deduce them for an
// aggregate without this guide.
template <class... Fs>
overloaded(Fs...) -> overloaded<Fs...>;

// These names are written into packed records, so renaming one turns records stored under the old
// name into unknown ones.
const char* const direct_type = "direct";
const char* const https_direct_type = "https-direct";
const char* const httpt_direct_type = "httpt-direct";
const char* const httpt_proxy_type = "httpt-proxy";
const char* const https_proxy_type = "https-proxy";

// The record's field counts: strings, addrs, ports (uints is always empty).
bool shaped(const attempt_record& r, size_t strings, size_t addrs, size_t ports)
{
    // The counts must match exactly, since read_kind indexes the vectors with no further check.
    return r.strings.size() == strings && r.addrs.size() == addrs && r.uints.empty() && r.ports.size() == ports;
}

std::optional<attempt::kind_t> read_kind(const attempt_record& r)
{
    using namespace attempt_kind;
    const auto& s = r.strings;
    // The shape is tested before anything is indexed: an "httpt-proxy" record with four strings
    // fails here and ends as nullopt instead of reading s[4].
    if (r.type == direct_type && shaped(r, 0, 1, 0))
        return direct{r.addrs[0]};
    if (r.type == https_direct_type && shaped(r, 0, 1, 0))
        return https_direct{r.addrs[0]};
    if (r.type == httpt_direct_type && shaped(r, 4, 0, 1))
        return httpt_direct{s[0], s[1], {s[2], s[3]}, r.ports[0]};
    // The proxy takes position 0, so target, original, user and password each sit one place later
    // than in httpt_direct.
    if (r.type == httpt_proxy_type && shaped(r, 5, 0, 1))
        return httpt_proxy{s[0], s[1], s[2], {s[3], s[4]}, r.ports[0]};
    if (r.type == https_proxy_type && shaped(r, 4, 0, 0))
        return https_proxy{s[0], s[1], {s[2], s[3]}};
    return std::nullopt;
}

}  // namespace

std::string attempt_record::pack() const
{
    std::string packed;
    // The order of the arguments is the stored layout and has to stay the same as in the pop of
    // unpack.
    bruk_packet_push(packed, type, strings, addrs, uints, ports);
    return packed;
}

attempt_record attempt_record::unpack(const std::string& packed)
{
    std::string rest = packed;
    attempt_record r;
    bruk_packet_pop(rest, r.type, r.strings, r.addrs, r.uints, r.ports);
    // Leftover bytes are refused, so an accepted record accounts for the whole string.
    if (!rest.empty())
        throw exception(packet_parse_e);
    return r;
}

attempt attempt::from_record(const attempt_record& record)
{
    attempt a;
    // Only the kind is filled in; priority stays 0 until the caller sets it.
    if (std::optional<kind_t> typed = read_kind(record))
        a.kind = std::move(*typed);
    else
        a.kind = attempt_kind::unknown{record};
    return a;
}

attempt_record attempt::record() const
{
    using namespace attempt_kind;
    // The exact inverse of read_kind. Priority is left out, so two attempts that differ only in
    // priority pack to equal strings, which put_last_success_first relies on.
    return std::visit(
        overloaded{
            [](const direct& k) {
                return attempt_record{direct_type, {}, {k.endpoint}, {}, {}};
            },
            [](const https_direct& k) {
                return attempt_record{https_direct_type, {}, {k.endpoint}, {}, {}};
            },
            [](const httpt_direct& k) {
                return attempt_record{
                    httpt_direct_type, {k.target, k.original, k.account.user, k.account.password}, {}, {}, {k.port}};
            },
            [](const httpt_proxy& k) {
                return attempt_record{httpt_proxy_type,
                                      {k.proxy, k.target, k.original, k.account.user, k.account.password},
                                      {},
                                      {},
                                      {k.port}};
            },
            [](const https_proxy& k) {
                return attempt_record{
                    https_proxy_type, {k.proxy, k.target, k.account.user, k.account.password}, {}, {}, {}};
            },
            [](const unknown& k) { return k.stored; },
        },
        kind);
}

std::string attempt::type() const
{
    using namespace attempt_kind;
    // Each lambda builds a std::string because std::visit needs one return type for all
    // alternatives.
    return std::visit(overloaded{
                          [](const direct&) { return std::string(direct_type); },
                          [](const https_direct&) { return std::string(https_direct_type); },
                          [](const httpt_direct&) { return std::string(httpt_direct_type); },
                          [](const httpt_proxy&) { return std::string(httpt_proxy_type); },
                          [](const https_proxy&) { return std::string(https_proxy_type); },
                          [](const unknown& k) { return k.stored.type; },
                      },
                      kind);
}

std::string attempt::description() const
{
    using namespace attempt_kind;
    // A tunnel to "gw:80" for port 1494 with priority 998 reads "HTTP tunnel to gw:80->1494
    // (998)". Account data is kept out of the text.
    const std::string text = std::visit(
        overloaded{
            [](const direct& k) { return "TCP connection to " + addr_as_string(k.endpoint); },
            [](const https_direct& k) { return "HTTPS connection to " + addr_as_string(k.endpoint); },
            [](const httpt_direct& k) { return "HTTP tunnel to " + k.target + "->" + std::to_string(k.port); },
            [](const httpt_proxy& k) {
                return "HTTP tunnel to " + k.target + "->" + std::to_string(k.port) + " through web proxy " + k.proxy;
            },
            [](const https_proxy& k) { return "HTTPS connection to " + k.target + " through web proxy " + k.proxy; },
            [](const unknown&) { return std::string(); },
        },
        kind);
    return text + " (" + std::to_string(priority) + ")";
}

}  // namespace bruk
