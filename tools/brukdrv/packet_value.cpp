/*
 * Converts tagged values between JSON, memory and packet bytes. On the way in, value_from_json
 * checks and sorts a value and push_value writes it; on the way out, type_from_json builds a type
 * tree, pop_value follows it to read the bytes, and value_to_json prints the result. A packet
 * works as a stack here, so pop_value takes parts off in the reverse of the order in which they
 * were pushed. push_value and value_to_json do not check shapes again: they rely on a pair having
 * two members and on map entries being pairs.
 */
#include "packet_value.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "driver.h"

#include <algorithm>
#include <map>
#include <set>

// Lets the library's container codecs take packet_value as an element type: push_value hands them
// whole containers, and each element comes back to push_value through here. It has to stand before
// the first use of those codecs with packet_value. There is no pop, because an element can only be
// read with a packet_type, which a codec chosen by C++ type alone has no place for; pop_value
// therefore reads containers itself.
template <>
struct bruk_packet<brukdrv::packet_value> {
    template <packet_buffer B>
    static void push(B& packet, const brukdrv::packet_value& value)
    {
        brukdrv::push_value(packet, value);
    }
};

namespace brukdrv {

namespace {

struct kind_name {
    item_kind kind;
    const char* name;
};

// Used in both directions: tag_of finds a kind by its name, and name_of finds the name for output
// and error texts. A new kind needs a row here, or it cannot be read and prints as "?".
const kind_name kind_names[] = {
    {item_kind::i32, "int"},     {item_kind::u32, "uint"},     {item_kind::u16, "ushort"},
    {item_kind::i64, "ll"},      {item_kind::u64, "ull"},      {item_kind::boolean, "bool"},
    {item_kind::str, "str"},     {item_kind::pair, "pair"},    {item_kind::map, "map"},
    {item_kind::set, "set"},     {item_kind::vec, "vec"},      {item_kind::msg, "msg"},
};

const char* name_of(item_kind kind)
{
    for (const kind_name& k : kind_names)
        if (k.kind == kind)
            return k.name;
    return "?";
}

// The kinds that may be negative and that set_number stores in number. bool is stored there too,
// but does not pass through set_number.
bool is_signed(item_kind kind)
{
    return kind == item_kind::i32 || kind == item_kind::i64;
}

// The tag of [type, payload], or of ["msg", command, arguments].
item_kind tag_of(const json& j)
{
    // Guarantees that items[1] exists for every caller. Three elements are let through for now,
    // since the tag has not been looked up yet.
    if (j.type != json::kind::array || j.items.size() < 2 || j.items.size() > 3 ||
        j.items[0].type != json::kind::string)
        throw usage_error("expected [type, payload]");
    for (const kind_name& k : kind_names) {
        if (j.items[0].text != k.name)
            continue;
        // Compares two yes/no answers, so it refuses both mistakes: ["int", 5, 6] has three
        // elements without being msg, and ["msg", "00"] is msg with only two. After this, callers
        // may read items[2] of a msg without a check.
        if ((k.kind == item_kind::msg) != (j.items.size() == 3))
            throw usage_error("msg, and only msg, takes three elements");
        return k.kind;
    }
    throw usage_error("unknown item type '" + j.items[0].text + "'");
}

// Returns the very reference it was given, so a caller can loop over the items in place as long as
// its own argument lives.
const json& array_of(const json& j, const char* what)
{
    if (j.type != json::kind::array)
        throw usage_error(std::string(what) + " must be an array");
    return j;
}

// A decimal integer: an optional minus and digits without a leading zero.
// Magnitudes beyond 64 bits are out of range for every type.
void decimal(const std::string& text, bool& negative, uint64_t& magnitude)
{
    negative = !text.empty() && text[0] == '-';
    const std::string digits = text.substr(negative ? 1 : 0);
    // The digits are checked here because ll and ull payloads arrive as JSON strings, which may
    // hold any text. A lone "-" leaves no digits and is refused, while "-0" passes.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (digits.size() > 1 && digits[0] == '0'))
        throw usage_error("'" + text + "' is not a decimal integer");
    magnitude = 0;
    for (char c : digits) {
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before the multiplication, so that the magnitude cannot wrap. At
        // 1844674407370955161 a next digit 5 still passes and gives exactly UINT64_MAX,
        // 18446744073709551615; with 6 the quotient is one smaller and the value is refused.
        if (magnitude > (UINT64_MAX - digit) / 10)
            throw bruk::exception("value " + text + " out of range");
        magnitude = magnitude * 10 + digit;
    }
}

// The caller sets v.kind first, since it selects both the range and the field that is written.
// Nothing is stored unless the number fits.
void set_number(packet_value& v, const std::string& text)
{
    bool negative = false;
    uint64_t magnitude = 0;
    decimal(text, negative, magnitude);
    uint64_t largest = 0;
    switch (v.kind) {
    case item_kind::i32:
        largest = INT32_MAX;
        break;
    case item_kind::i64:
        largest = INT64_MAX;
        break;
    case item_kind::u32:
        largest = UINT32_MAX;
        break;
    case item_kind::u16:
        largest = UINT16_MAX;
        break;
    default:
        // Only u64 is left among the kinds that value_from_json sends here.
        largest = UINT64_MAX;
        break;
    }
    // Signed types hold one more negative value than positive ones, hence the extra 1: int takes
    // -2147483648 but refuses 2147483648. The sum is evaluated only for signed kinds, so
    // UINT64_MAX + 1 never comes up. Minus zero fits every kind, so ["ull", "-0"] is 0.
    const bool fits = negative ? (is_signed(v.kind) && magnitude <= largest + 1) || magnitude == 0 : magnitude <= largest;
    if (!fits)
        throw bruk::exception(std::string("value ") + text + " out of range for " + name_of(v.kind));
    // The sign is applied in unsigned arithmetic, which wraps by definition. For -5 the
    // subtraction gives 2^64 - 5, which converts to -5. Negating a signed value instead would
    // overflow for the smallest ll, whose magnitude 2^63 has no positive int64_t.
    if (is_signed(v.kind))
        v.number = negative ? static_cast<int64_t>(uint64_t{0} - magnitude) : static_cast<int64_t>(magnitude);
    else
        v.unsigned_number = magnitude;
}

// Calls value_from_json for each item, so nested containers are checked from the inside out. Order
// and duplicates are kept; the caller decides what to do with them.
std::vector<packet_value> values_of(const json& list)
{
    std::vector<packet_value> out;
    for (const json& item : array_of(list, "a container payload").items)
        out.push_back(value_from_json(item));
    return out;
}

// Containers of the library hold one element type.
void check_same_kind(const std::vector<packet_value>& items, size_t member)
{
    // A member of 0 or 1 compares that half of each pair, which serves map keys and map values;
    // callers pass 2 to compare the elements themselves. Everything is measured against the first
    // element, which is read only inside the loop, so an empty list passes.
    for (const packet_value& v : items) {
        const item_kind a = member < 2 ? v.items[member].kind : v.kind;
        const item_kind b = member < 2 ? items.front().items[member].kind : items.front().kind;
        if (a != b)
            throw usage_error("a container mixes item types");
    }
}

packet_value make_pair_value(packet_value first, packet_value second)
{
    packet_value pair;
    pair.kind = item_kind::pair;
    pair.items.push_back(std::move(first));
    pair.items.push_back(std::move(second));
    return pair;
}

// Escapes nothing, so it suits only text without quotes or backslashes, such as the hex and
// decimal digits passed to it.
std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}

std::string list_to_json(const std::vector<packet_value>& items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        out += value_to_json(items[i]);
    }
    return out + "]";
}

// T selects the codec and the field, and the field must be the one that operator< and
// value_to_json read for that kind. bool is tested by name because std::is_signed_v is false for
// it. The kind is passed separately since T does not settle it: a std::string may be a str or the
// command of a msg.
template <typename T>
packet_value pop_scalar(netbuf& packet, item_kind kind)
{
    T target{};
    bruk_packet<T>::pop(packet, target);
    packet_value v;
    v.kind = kind;
    if constexpr (std::is_same_v<T, std::string>)
        v.bytes = target;
    else if constexpr (std::is_same_v<T, bool> || std::is_signed_v<T>)
        v.number = target;
    else
        v.unsigned_number = target;
    return v;
}

}  // namespace

// std::map and std::set use this both to sort and to find duplicates, as two values count as equal
// when neither is less. Each kind must therefore compare every field that it uses. Kinds are
// compared first, so the switch always sees two values that use the same fields.
bool operator<(const packet_value& a, const packet_value& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    switch (a.kind) {
    case item_kind::i32:
    case item_kind::i64:
    case item_kind::boolean:
        return a.number < b.number;
    case item_kind::u32:
    case item_kind::u16:
    case item_kind::u64:
        return a.unsigned_number < b.unsigned_number;
    case item_kind::str:
        return a.bytes < b.bytes;
    case item_kind::msg:
        // The command decides first; only with equal commands do the arguments below count.
        if (a.bytes != b.bytes)
            return a.bytes < b.bytes;
        break;
    default:
        break;
    }
    // Compares member by member and recurses into nested values. A list that is the beginning of a
    // longer one sorts before it, so 1, 2 comes before 1, 2, 0.
    return std::lexicographical_compare(a.items.begin(), a.items.end(), b.items.begin(), b.items.end());
}

packet_value value_from_json(const json& j)
{
    packet_value v;
    v.kind = tag_of(j);
    const json& payload = j.items[1];
    switch (v.kind) {
    case item_kind::i32:
    case item_kind::u32:
    case item_kind::u16:
        if (payload.type != json::kind::number)
            throw usage_error(std::string(name_of(v.kind)) + " takes a JSON number");
        // The kind was stored above, and set_number depends on it.
        set_number(v, payload.text);
        break;
    case item_kind::i64:
    case item_kind::u64:
        if (payload.type != json::kind::string)
            throw usage_error(std::string(name_of(v.kind)) + " takes a decimal string");
        set_number(v, payload.text);
        break;
    case item_kind::boolean:
        if (payload.type != json::kind::boolean)
            throw usage_error("bool takes true or false");
        v.number = payload.truth ? 1 : 0;
        break;
    case item_kind::str:
    case item_kind::msg:
        if (payload.type != json::kind::string)
            throw usage_error("bytes are given as a hex string");
        v.bytes = from_hex(payload.text);
        // tag_of has already made sure that a msg has this third element.
        if (v.kind == item_kind::msg)
            v.items = values_of(j.items[2]);
        break;
    case item_kind::pair:
        v.items = values_of(payload);
        if (v.items.size() != 2)
            throw usage_error("a pair has two members");
        break;
    case item_kind::map: {
        // Collecting in a std::map sorts the entries by key, and emplace keeps the first of two
        // equal keys. Keys 2, 1, 2 come out as 1, 2, with the first value given for 2.
        std::map<packet_value, packet_value> entries;
        for (const json& entry : array_of(payload, "map entries").items) {
            if (entry.type != json::kind::array || entry.items.size() != 2)
                throw usage_error("a map entry is [key, value]");
            entries.emplace(value_from_json(entry.items[0]), value_from_json(entry.items[1]));
        }
        for (const auto& [key, value] : entries)
            v.items.push_back(make_pair_value(key, value));
        // Keys of different kinds never compare equal, so a mixture survives the map and is caught
        // here.
        check_same_kind(v.items, 0);
        check_same_kind(v.items, 1);
        break;
    }
    case item_kind::set: {
        // Kinds are compared on the list as given, then the std::set sorts it and drops
        // duplicates: 3, 1, 3 becomes 1, 3.
        std::vector<packet_value> listed = values_of(payload);
        check_same_kind(listed, 2);
        const std::set<packet_value> elements(listed.begin(), listed.end());
        v.items.assign(elements.begin(), elements.end());
        break;
    }
    case item_kind::vec:
        v.items = values_of(payload);
        check_same_kind(v.items, 2);
        break;
    }
    return v;
}

// Builds the tree that pop_value walks. The order of params matters: a pair has first and second,
// a map key and value, a msg its arguments from first to last. A set or vec has a single type for
// all its elements, so ["vec", ["int", null]] describes a vector of any length.
packet_type type_from_json(const json& j)
{
    packet_type t;
    t.kind = tag_of(j);
    const json& payload = j.items[1];
    switch (t.kind) {
    case item_kind::pair:
    case item_kind::map:
        // This payload is a plain list of two types, not itself a [type, payload], so its length
        // is checked here and not by tag_of.
        if (payload.type != json::kind::array || payload.items.size() != 2)
            throw usage_error(std::string(name_of(t.kind)) + " takes two member types");
        t.params = {type_from_json(payload.items[0]), type_from_json(payload.items[1])};
        break;
    case item_kind::set:
    case item_kind::vec:
        t.params = {type_from_json(payload)};
        break;
    case item_kind::msg:
        if (payload.type != json::kind::null)
            throw usage_error("msg type takes null for its command");
        for (const json& arg : array_of(j.items[2], "msg argument types").items)
            t.params.push_back(type_from_json(arg));
        break;
    default:
        if (payload.type != json::kind::null)
            throw usage_error("a scalar type takes a null payload");
        break;
    }
    return t;
}

// Writes the shape that value_from_json reads, so printed values can be used as input again. head
// opens the outer array, and each branch has to close it.
std::string value_to_json(const packet_value& v)
{
    const std::string head = std::string("[\"") + name_of(v.kind) + "\", ";
    switch (v.kind) {
    case item_kind::i32:
        return head + std::to_string(v.number) + "]";
    case item_kind::u32:
    case item_kind::u16:
        return head + std::to_string(v.unsigned_number) + "]";
    case item_kind::i64:
        return head + quoted(std::to_string(v.number)) + "]";
    case item_kind::u64:
        return head + quoted(std::to_string(v.unsigned_number)) + "]";
    case item_kind::boolean:
        return head + (v.number != 0 ? "true" : "false") + "]";
    case item_kind::str:
        return head + quoted(to_hex(v.bytes)) + "]";
    case item_kind::msg:
        return head + quoted(to_hex(v.bytes)) + ", " + list_to_json(v.items) + "]";
    case item_kind::pair:
    case item_kind::set:
    case item_kind::vec:
        return head + list_to_json(v.items) + "]";
    case item_kind::map: {
        // An entry is stored as a pair but printed as a bare [key, value], so the entry's own
        // items are listed and its pair tag is left out. The two closing brackets at the end
        // belong to the entry list and the outer array.
        std::string out = head + "[";
        for (size_t i = 0; i < v.items.size(); ++i)
            out += (i != 0 ? ", " : "") + list_to_json(v.items[i].items);
        return out + "]]";
    }
    }
    return head + "null]";
}

// The narrowing casts lose nothing for values made by value_from_json, which checked the range, or
// by pop_value, which read them at the same width.
void push_value(netbuf& packet, const packet_value& v)
{
    switch (v.kind) {
    case item_kind::i32:
        return bruk_packet<int32_t>::push(packet, static_cast<int32_t>(v.number));
    case item_kind::u32:
        return bruk_packet<uint32_t>::push(packet, static_cast<uint32_t>(v.unsigned_number));
    case item_kind::u16:
        return bruk_packet<uint16_t>::push(packet, static_cast<uint16_t>(v.unsigned_number));
    case item_kind::i64:
        return bruk_packet<int64_t>::push(packet, v.number);
    case item_kind::u64:
        return bruk_packet<uint64_t>::push(packet, v.unsigned_number);
    case item_kind::boolean:
        return bruk_packet<bool>::push(packet, v.number != 0);
    case item_kind::str:
        return bruk_packet<std::string>::push(packet, v.bytes);
    case item_kind::pair:
        return bruk_packet<std::pair<packet_value, packet_value>>::push(packet, {v.items[0], v.items[1]});
    case item_kind::map: {
        // The library's codec wants a real std::map, so one is rebuilt from the pairs. Values from
        // value_from_json and pop_value have unique keys, so no entry is lost.
        std::map<packet_value, packet_value> entries;
        for (const packet_value& entry : v.items)
            entries.emplace(entry.items[0], entry.items[1]);
        return bruk_packet<std::map<packet_value, packet_value>>::push(packet, entries);
    }
    case item_kind::set:
        return bruk_packet<std::set<packet_value>>::push(packet, {v.items.begin(), v.items.end()});
    case item_kind::vec:
        return bruk_packet<std::vector<packet_value>>::push(packet, v.items);
    // Pushed from the last argument to the first and then the command, which leaves the command on
    // top. For arguments A and B the order is B, A, command, and pop_value then gets command, A,
    // B.
    case item_kind::msg:
        // A message built argument by argument, as xstd::packet_push does.
        for (auto it = v.items.rbegin(); it != v.items.rend(); ++it)
            push_value(packet, *it);
        return bruk_packet<std::string>::push(packet, v.bytes);
    }
}

// Only t says how the bytes are read, so it has to describe the value that was pushed. Nested
// types are read by recursion, each call taking its own part off the packet.
packet_value pop_value(netbuf& packet, const packet_type& t)
{
    switch (t.kind) {
    case item_kind::i32:
        return pop_scalar<int32_t>(packet, t.kind);
    case item_kind::u32:
        return pop_scalar<uint32_t>(packet, t.kind);
    case item_kind::u16:
        return pop_scalar<uint16_t>(packet, t.kind);
    case item_kind::i64:
        return pop_scalar<int64_t>(packet, t.kind);
    case item_kind::u64:
        return pop_scalar<uint64_t>(packet, t.kind);
    case item_kind::boolean:
        return pop_scalar<bool>(packet, t.kind);
    case item_kind::str:
        return pop_scalar<std::string>(packet, t.kind);
    case item_kind::pair: {
        // The second member was pushed last and comes off first. The two pops are separate
        // statements because C++ does not fix the order in which function arguments are evaluated.
        packet_value second = pop_value(packet, t.params[1]);
        packet_value first = pop_value(packet, t.params[0]);
        return make_pair_value(std::move(first), std::move(second));
    }
    case item_kind::map: {
        // The count is taken off before the entries, and it alone decides how many are read.
        const uint32_t count = bruk::packet_bytes::pop_count(packet);
        std::map<packet_value, packet_value> entries;
        for (uint32_t i = 0; i < count; ++i) {
            // Within an entry the value lies above the key, so it is popped in a statement of its
            // own before the key. The map then sorts the entries, whatever order they came in.
            packet_value value = pop_value(packet, t.params[1]);
            entries.emplace(pop_value(packet, t.params[0]), std::move(value));
        }
        packet_value v;
        v.kind = t.kind;
        for (const auto& [key, value] : entries)
            v.items.push_back(make_pair_value(key, value));
        return v;
    }
    case item_kind::set:
    case item_kind::vec: {
        const uint32_t count = bruk::packet_bytes::pop_count(packet);
        packet_value v;
        v.kind = t.kind;
        // Used only for a set, to sort the elements and drop duplicates. A vec keeps its elements
        // in the order in which they come off the packet.
        std::set<packet_value> elements;
        for (uint32_t i = 0; i < count; ++i) {
            packet_value element = pop_value(packet, t.params[0]);
            if (t.kind == item_kind::vec)
                v.items.push_back(std::move(element));
            else
                elements.insert(std::move(element));
        }
        if (t.kind == item_kind::set)
            v.items.assign(elements.begin(), elements.end());
        return v;
    }
    case item_kind::msg: {
        // Reads the command as a string but tags the value msg, so the arguments can be added to
        // the same value. They follow in listed order, matching the reversed push in push_value.
        packet_value v = pop_scalar<std::string>(packet, item_kind::msg);
        for (const packet_type& arg : t.params)
            v.items.push_back(pop_value(packet, arg));
        return v;
    }
    }
    throw usage_error("unknown item type");
}

}  // namespace brukdrv
