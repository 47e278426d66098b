// Reading a translation table set from its stored form, a packet (see
// bruk_packet.h) read from the end, over a netbuf or a std::string holding
// the same bytes.
//
// In byte order the packet holds: the first extension (a byte-string item),
// the version, the translations and the aliases. A non-empty first extension
// is itself a packet of the second extension and the language table; a
// non-empty second extension a packet of a third extension (read and
// dropped) and the per-language data items. An empty extension is the single
// byte 0x00. Bytes in front of the first extension, or in front of a nested
// extension, are not read.
//
// Each member read is emptied and refilled; members behind an empty extension
// keep their content, and the substitutions are never touched. A malformed or
// truncated packet throws what the packet items throw (packet_parse_e,
// packet_number_too_big_e) at the failing item: members read before it keep
// what was read, so a caller treats any exception as an unusable set. Only
// reading exists; the program never writes a set.
#pragma once

#include "base/bruk_packet.h"
#include "tr/bruk_tr_engine.h"

template <>
struct bruk_packet<bruk::tr_engine::alias_map> {
    template <packet_buffer B>
    static void pop(B& packet, bruk::tr_engine::alias_map& target)
    {
        bruk_packet<std::string>::pop(packet, target.source);
        bruk_packet<std::string>::pop(packet, target.second_text);
        bruk_packet<std::string>::pop(packet, target.first_text);
    }
};

template <>
struct bruk_packet<bruk::tr_engine> {
    template <packet_buffer B>
    static void pop(B& packet, bruk::tr_engine& target)
    {
        pop_item(packet, target.aliases);
        pop_item(packet, target.translations);
        pop_item(packet, target.version);
        B first;
        pop_item(packet, first);
        if (first.size() == 0)
            return;
        pop_item(first, target.languages);
        B second;
        pop_item(first, second);
        if (second.size() == 0)
            return;
        pop_item(second, target.language_data);
        B third;
        pop_item(second, third);
    }

private:
    template <packet_buffer B, typename T>
    static void pop_item(B& packet, T& target)
    {
        bruk_packet<T>::pop(packet, target);
    }
};
