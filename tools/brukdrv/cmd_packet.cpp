// brukdrv packet | varint
#include "driver.h"
#include "packet_value.h"

#include "base/bruk_exception.h"
#include "base/bruk_varint.h"

#include <iostream>

namespace brukdrv {

// Converts typed packet values and variable-length integers to and from hexadecimal text. Packet
// types and values arrive as JSON, and decoding needs the type because it is passed separately
// from the bytes.
int cmd_packet(const args_t& args)
{
    if (args.size() == 2 && args[0] == "encode") {
        netbuf packet;
        push_value(packet, value_from_json(parse_json(args[1])));
        std::cout << to_hex(packet.to_string()) << '\n';
        return 0;
    }
    if (args.size() == 3 && args[0] == "decode") {
        const packet_type type = type_from_json(parse_json(args[1]));
        netbuf packet = netbuf::from_string(from_hex(args[2]));
        // Popping consumes bytes from packet, so whatever remains afterwards is printed as "rest".
        const packet_value value = pop_value(packet, type);
        std::cout << "{\"value\": " << value_to_json(value) << ", \"rest\": \"" << to_hex(packet.to_string())
                  << "\"}\n";
        return 0;
    }
    throw usage_error("expected encode VALUE or decode TYPE HEX");
}

int cmd_varint(const args_t& args)
{
    if (args.size() == 2 && args[0] == "encode") {
        const std::string& text = args[1];
        uint64_t value = 0;
        // UINT64_MAX has 20 digits, so longer text is refused, leading zeros included.
        if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
            throw usage_error("'" + text + "' is not an unsigned decimal integer");
        for (char c : text) {
            const auto digit = static_cast<uint64_t>(c - '0');
            // Tested before multiplying, so the sum cannot wrap. At 1844674407370955161 a next
            // digit of 5 just fits, while 6 lowers the limit to 1844674407370955160 and throws.
            if (value > (UINT64_MAX - digit) / 10)
                throw bruk::exception("value " + text + " out of range");
            value = value * 10 + digit;
        }
        netbuf out;
        bruk::vint_push(out, value, true);
        std::cout << to_hex(out.to_string()) << '\n';
        return 0;
    }
    if (args.size() == 2 && args[0] == "decode") {
        const netbuf in = netbuf::from_string(from_hex(args[1]));
        uint64_t value = 0;
        int count = 0;
        // Too few bytes is a normal answer here: it prints "incomplete" and still returns 0.
        if (bruk::vint_read_front(in, value, count))
            std::cout << value << ' ' << count << '\n';
        else
            std::cout << "incomplete\n";
        return 0;
    }
    throw usage_error("expected encode N or decode HEX");
}

}  // namespace brukdrv
