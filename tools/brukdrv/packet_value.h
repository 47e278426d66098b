// Packet items as the driver sees them: a value tagged with its item type,
// read from and printed as JSON [type, payload], and pushed into or popped
// from a packet through the library's codec.
//
// Shapes (see the packet commands): ["int", N], ["uint", N], ["ushort", N],
// ["ll", "N"], ["ull", "N"], ["bool", B], ["str", HEX], ["pair", [A, B]],
// ["map", [[K, V], ...]], ["set", [E, ...]], ["vec", [E, ...]],
// ["msg", HEX, [A, ...]]. A type has the same shape with null scalar
// payloads; containers name their element types.
//
// A malformed shape throws usage_error; a number outside its type's range
// throws bruk::exception; popping malformed bytes throws the codec's
// bruk::exception.
#pragma once

#include "base/bruk_netbuf.h"
#include "json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brukdrv {

enum class item_kind { i32, u32, u16, i64, u64, boolean, str, pair, map, set, vec, msg };

struct packet_value {
    item_kind kind = item_kind::i32;
    int64_t number = 0;     // signed kinds and bool
    uint64_t unsigned_number = 0;
    std::string bytes;      // str, and the command of msg
    // pair: its two members; map: its entries as pairs; set, vec: elements;
    // msg: arguments. Maps and sets are kept in ascending order without
    // duplicates, as the containers hold them.
    std::vector<packet_value> items;
};

// Orders values of one type as the library's containers order them.
bool operator<(const packet_value& a, const packet_value& b);

struct packet_type {
    item_kind kind = item_kind::i32;
    std::vector<packet_type> params;  // element types of containers and msg
};

packet_value value_from_json(const json& j);
packet_type type_from_json(const json& j);
std::string value_to_json(const packet_value& v);

void push_value(netbuf& packet, const packet_value& v);
packet_value pop_value(netbuf& packet, const packet_type& t);

}  // namespace brukdrv
