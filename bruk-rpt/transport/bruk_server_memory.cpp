/*
 * Reads, compares and writes the short text records that carry facts about a target from one
 * connection to the next. The address functions build their key through boost_transport_tgt, so
 * wildcard targets of one domain share an address, while server lists are kept under the whole
 * target and the service. parse_additional reads both the incoming and the stored record, and
 * save_additional writes the same format back. A malformed incoming record is not stored.
 */
#include "transport/bruk_server_memory.h"

#include "base/bruk_errlog.h"
#include "base/bruk_storage.h"
#include "qsettings/bruk_qsettings_store.h"

#include <cctype>
#include <charconv>
#include <memory>

namespace bruk {

namespace {

const fmt_dbg& log()
{
    static const fmt_dbg channel("AutoTransport", true);
    return channel;
}

std::string last_ip_key(const std::string& target)
{
    return "AutoTransport/Last public IP/" + boost_transport_tgt(target);
}

// The optionally signed decimal number that the text begins with, after
// optional white space; whatever follows it is not looked at.
bool parse_age(const std::string& text, int64_t& age)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    uint64_t magnitude = 0;
    // The unsigned parse accepts no sign of its own, so "+-5" fails, and a number beyond 64 bits
    // is reported as an error.
    const auto [end, error] = std::from_chars(first, last, magnitude);
    if (error != std::errc() || end == first)
        return false;
    if (magnitude > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1))
        return false;
    // Negating in unsigned arithmetic also covers the lowest value, whose magnitude of 2^63 does
    // not fit a positive int64_t.
    age = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

std::string boost_transport_tgt(const std::string& target)
{
    const size_t star = target.find('*');
    if (star == std::string::npos)
        return target;
    // "relay*-a.b.c" leaves "-a.b.c" and then ".b.c"; without a dot the whole rest is kept, so
    // "a*b" gives "b".
    std::string rest = target.substr(star + 1);
    const size_t dot = rest.find('.');
    if (dot != std::string::npos)
        rest.erase(0, dot);
    return rest;
}

void save_my_ip(const std::string& target, const std::string& address)
{
    xstd::set_config_string_ex(xstd::per_user, last_ip_key(target), address, xstd::persistent);
}

std::string my_saved_ip(const std::string& target)
{
    return xstd::get_config_string_ex(xstd::per_user, last_ip_key(target));
}

bool is_dotted_quad(const std::string& text)
{
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        const size_t start = at;
        unsigned value = 0;
        // Three digits at most keep value from overflowing. In "1234" the 4 is left standing where
        // a dot or the end must be, so the text is refused; "007" passes.
        while (at < text.size() && at - start < 3 && text[at] >= '0' && text[at] <= '9')
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
        if (at == start || value > 255)
            return false;
    }
    return at == text.size();
}

bool parse_additional(int64_t& age, std::string& service, std::string& text)
{
    const size_t slash = text.find('/');
    const size_t colon = text.find(':');
    // The first colon and the first slash count, so the list may hold both: "12:abc/h:80/x" gives
    // age 12, service "abc" and list "h:80/x".
    if (slash == std::string::npos || colon == std::string::npos || colon > slash)
        return false;
    int64_t parsed = 0;
    if (!parse_age(text.substr(0, colon), parsed))
        return false;
    age = parsed;
    service = text.substr(colon + 1, slash - colon - 1);
    text.erase(0, slash + 1);
    return true;
}

void save_additional(const std::string& target, std::string& additional)
{
    int64_t my_age = 0;
    std::string service;
    // With an empty target or service, additional has already been cut down to its list here, but
    // nothing is stored.
    if (!parse_additional(my_age, service, additional) || target.empty() || service.empty())
        return;
    const std::unique_ptr<settings_store> store = open_qsettings_store("Kvomar", "AutoTransport additional servers");
    const std::string key = target + "__" + service;
    std::string saved = store->value(key);
    int64_t saved_age = 0;
    std::string saved_service;
    // Only a strictly greater stored age wins: against my age 7, a stored 8 is kept and a stored 7
    // is overwritten, as is a record that does not parse.
    if (parse_additional(saved_age, saved_service, saved) && saved_age > my_age) {
        log().fmt_verbose("saved additional is newer: [%1%:%2%/%3%], my age = %4%", saved_age, saved_service, saved,
                          my_age);
        additional = saved;
        return;
    }
    const std::string record = std::to_string(my_age) + ":" + service + "/" + additional;
    log().fmt_verbose("saving additional [%1%]", record);
    store->set_value(key, record);
}

}  // namespace bruk
