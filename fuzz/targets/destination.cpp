// Destination rewriting and the remembered additional-servers list, from
// what a hostile server says. The first byte picks the check:
// - a "Server" field: the name read from it is one of its words;
// - a new destination value (after the current target, up to the first zero
//   byte): a refused value leaves the destination as it was, the "geo*."
//   form is built from the address, and otherwise every "*" is replaced by
//   letters and nothing else changes;
// - an "Additional" text: a text that does not parse, or parses for another
//   service, leaves the stored list unchanged; one that parses replaces it
//   unless the stored one is newer, and the caller is left with the winner.
// Every input starts from the same storage in a private home on tmpfs and the
// same random sequence.
#include "fuzz_support.h"

#include "base/bruk_rand.h"
#include "net/bruk_procid.h"
#include "transport/bruk_destination.h"
#include "transport/bruk_server_memory.h"

#include <algorithm>
#include <string>

namespace {

const char* const remembered_target = "geo*.fuzz.example";
const char* const list_target = "fuzz.example";

void server_field(const std::string& field)
{
    const std::string name = bruk::get_server_from_serverfield(field);
    fuzz::expect(name.find(' ') == std::string::npos, "a server name holds a space");
    fuzz::expect(name.empty() || (" " + field + " ").find(" " + name + " ") != std::string::npos,
                 "a server name is not a word of the field");
}

// The value with every "*" replaced by `letters` lower-case letters.
bool expanded_from(const std::string& expanded, const std::string& value, size_t letters)
{
    size_t at = 0;
    for (const char c : value) {
        if (c != '*') {
            if (at >= expanded.size() || expanded[at] != c)
                return false;
            ++at;
            continue;
        }
        for (size_t i = 0; i < letters; ++i, ++at)
            if (at >= expanded.size() || expanded[at] < 'a' || expanded[at] > 'z')
                return false;
    }
    return at == expanded.size();
}

void new_destination(const std::string& current, const std::string& value)
{
    std::string destination = "before.example";
    if (!bruk::set_target(destination, current, value)) {
        fuzz::expect(destination == "before.example", "a refused value changed the destination");
        return;
    }
    if (current.compare(0, 5, "geo*.") == 0 && bruk::is_ip(value)) {
        std::string dashed = value;
        std::replace(dashed.begin(), dashed.end(), '.', '-');
        fuzz::expect(destination == "kvorivet-" + dashed + ".randip" + current.substr(4),
                     "the load-balancer form is not built from the address");
        return;
    }
    // A remembered address takes "myip", 8 letters for it and 4 random ones.
    fuzz::expect(expanded_from(destination, value, 7) || expanded_from(destination, value, 16),
                 "expanding the wildcard changed more than the wildcards");
}

bool ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The list stored for the service, read by offering an older one.
std::string stored_list()
{
    std::string probe = "0:svc/probe";
    bruk::save_additional(list_target, probe);
    return probe;
}

void additional(const std::string& text)
{
    std::string baseline = "5:svc/known";
    bruk::save_additional(list_target, baseline);

    std::string given = text;
    bruk::save_additional(list_target, given);
    std::string list = text;
    int64_t age = 0;
    std::string service;
    if (!bruk::parse_additional(age, service, list) || service != "svc") {
        fuzz::expect(stored_list() == "known", "an unusable list changed the stored one");
        return;
    }
    const std::string winner = age >= 5 ? list : "known";
    if (!ascii(list))
        return;
    fuzz::expect(given == winner, "the caller is not left with the winning list");
    fuzz::expect(stored_list() == winner, "the stored list is not the winning one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_in_private_home("destination");
    fuzz::clear_private_home();
    bruk::save_my_ip(remembered_target, "10.1.2.3");
    bruk::seed_rand(1);
    fuzz::input in(data, size);
    switch (in.byte() % 3) {
    case 0:
        server_field(in.rest());
        break;
    case 1: {
        const std::string current = in.field();
        new_destination(current, in.rest());
        break;
    }
    default:
        additional(in.rest());
        break;
    }
    return 0;
}
