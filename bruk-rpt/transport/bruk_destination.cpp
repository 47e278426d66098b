/*
 * Works out which host name a connection should use next, from a plain value or from the "Server"
 * field of an HTTP answer. The field is reduced to one word, which set_target then turns into a
 * generated load balancer name or a name with its stars expanded. The destination is changed in
 * place, and the result tells the caller whether to treat it as new.
 */
#include "transport/bruk_destination.h"

#include "base/bruk_errlog.h"
#include "base/bruk_rand.h"
#include "base/xstd-text.h"
#include "net/bruk_procid.h"
#include "transport/bruk_server_memory.h"

#include <algorithm>
#include <vector>

char dot_to_minus(char c)
{
    return c == '.' ? '-' : c;
}

namespace bruk {

namespace {

const fmt_dbg& log()
{
    static const fmt_dbg channel("AutoTransport", true);
    return channel;
}

char random_letter()
{
    // The cast to unsigned comes before the remainder, so a negative random number still gives a
    // letter from a to z.
    return static_cast<char>('a' + static_cast<unsigned>(bruk::rand()) % 26u);
}

// "myip", the address as 8 letters (a = 0 ... p = 15, most significant
// nibble first) and 4 random letters; false when no usable address is
// remembered.
bool append_encoded_address(std::string& out, const std::string& target)
{
    if (target.empty())
        return false;
    try {
        const std::string saved = my_saved_ip(target);
        if (!is_ip(saved))
            return false;
        const uint32_t address = get_iaddr(saved);
        // Built apart from out, so a failure leaves out untouched and expand_star can append its
        // own letters. The address value 0x0A000001 becomes "myipakaaaaab" plus the random
        // letters.
        std::string encoded = "myip";
        for (int shift = 28; shift >= 0; shift -= 4)
            encoded += static_cast<char>('a' + ((address >> shift) & 0xFu));
        for (int i = 0; i < 4; ++i)
            encoded += random_letter();
        out += encoded;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string expand_star(const std::string& name, const std::string& target)
{
    std::string expanded;
    for (const char c : name) {
        if (c != '*') {
            expanded += c;
            continue;
        }
        // Without a usable address the star becomes 7 random letters. Each star is expanded
        // separately, so two stars in one name normally differ.
        if (!append_encoded_address(expanded, target)) {
            for (int i = 0; i < 7; ++i)
                expanded += random_letter();
        }
    }
    return expanded;
}

bool set_target(std::string& destination, const std::string& current, const std::string& value)
{
    if (starts_with(current, "geo*.") && is_ip(value)) {
        std::string dashed = value;
        std::transform(dashed.begin(), dashed.end(), dashed.begin(), dot_to_minus);
        destination = "kvorivet-" + dashed + ".randip" + current.substr(4);
        log().fmt_verbose("destination address was set to [%1%] (DNS load balancer mode)", destination);
        return true;
    }
    const std::string expanded = expand_star(value, current);
    // Compared after expansion, so a value with a star normally counts as changed on each call
    // because of its new random letters.
    if (destination == expanded)
        return false;
    destination = expanded;
    log().fmt_verbose("destination address was set to [%1%]", destination);
    return true;
}

bool set_target(std::string& destination, const std::string& current, const xstd::http& response)
{
    return set_target_serverfield(destination, current, response.get_field("Server"));
}

std::string get_server_from_serverfield(const std::string& text)
{
    std::vector<std::string> words;
    get_tokens(&words, text, " ");
    // "Web 1.0 host1" and "Web host1" both give "host1"; a lone "Web" is taken as a product name
    // and gives nothing.
    if (words.size() >= 3)
        return words[2];
    if (words.size() == 2)
        return words[1];
    return {};
}

std::string get_server_from_serverfield(const xstd::http& response)
{
    return get_server_from_serverfield(response.get_field("Server"));
}

bool set_target_serverfield(std::string& destination, const std::string& current, const std::string& field)
{
    const std::string name = get_server_from_serverfield(field);
    if (name.empty())
        return false;
    return set_target(destination, current, name);
}

}  // namespace bruk
