// Reading packets: read limits, range checks and malformed input, from both
// buffer kinds and from buffers split into one-byte pieces.
#include "base/bruk_packet.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace netbuf_test;

// One input with its expected outcome. The same input is read from both buffer kinds, so they must
// agree on values, failure texts and leftover bytes.
struct read_case {
    const char* name;
    std::function<std::string(netbuf&)> from_netbuf;
    std::function<std::string(std::string&)> from_string;
    std::string input_hex;
    std::string expected;  // the value read, or the failure text
    // What must remain in front of the item after a successful read. It is not compared when the
    // read fails.
    std::string rest_hex;
};

namespace {

// The library's error values are turned into strings once, so that they can stand in the table
// beside ordinary results and be compared with an exception's description.
const std::string parse_error = bruk::packet_parse_e;
const std::string too_big = bruk::packet_number_too_big_e;

// Pops one T and describes it as text.
template <typename T>
std::string text_of(const T& value)
{
    // The branches are chosen at compile time, because `std::to_string` has no overload for
    // strings or buffers and would print a bool as 1 or 0.
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_same_v<T, std::string>)
        return value;
    else if constexpr (std::is_same_v<T, netbuf>)
        return value.to_string();
    else
        return std::to_string(value);
}

template <typename T>
read_case reads(const char* name, std::string input_hex, std::string expected, std::string rest_hex = "")
{
    // A generic lambda, so that one body pops from either packet type when it is stored in the two
    // functions of the case.
    const auto reader = [](auto& packet) {
        T value{};
        bruk_packet<T>::pop(packet, value);
        return text_of(value);
    };
    return {name, reader, reader, std::move(input_hex), std::move(expected), std::move(rest_hex)};
}

// The packet is taken by value, so the reader can consume it without touching the caller's input.
// A read that succeeds where a failure was expected is caught too, since its text then differs
// from the failure text.
template <typename Packet>
void check(const read_case& c, Packet packet, const std::function<std::string(Packet&)>& reader)
{
    try {
        EXPECT_EQ(reader(packet), c.expected);
        // Runs after the reader, so it sees just the bytes the pop left behind.
        EXPECT_EQ(hex(contents(packet)), c.rest_hex);
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), c.expected);
    }
}

// With one byte per piece, an item of several bytes is spread over several pieces, and a reader
// that assumes contiguous data would fail.
netbuf split_into_bytes(const std::string& bytes)
{
    std::vector<std::string> parts;
    for (char c : bytes)
        parts.emplace_back(1, c);
    return pieces(parts);
}

class PacketRead : public ::testing::TestWithParam<read_case> {};

}  // namespace

TEST_P(PacketRead, ReadsOrFailsWithTheFormatText)
{
    const read_case& c = GetParam();
    const std::string input = unhex(c.input_hex);
    SCOPED_TRACE(c.name);
    // The same bytes are read three ways: as one string turned into a buffer, as one-byte pieces,
    // and as a plain string.
    check<netbuf>(c, netbuf::from_string(input), c.from_netbuf);
    check<netbuf>(c, split_into_bytes(input), c.from_netbuf);
    check<std::string>(c, input, c.from_string);
}

// 258 hex digits make 129 zero bytes. An unsigned read takes the last byte 0x81 as a count of 129,
// not as a sign, and this supplies that many bytes, so the failure is the size limit and not
// missing data.
const std::string bytes_129(258, '0');

// Items are read from the end of the packet, so bytes in front of an item belong to earlier ones.
// Missing bytes are reported before excess width: a count of 5 with three bytes present is a parse
// error, with five present it is too big for an int. The sign is kept apart from the magnitude, so
// an int reads down to -2147483647, and a magnitude of 2^31 is refused with either sign. A string
// length is unsigned as well: in 610181 the 0x81 asks for 129 bytes that are not there.
INSTANTIATE_TEST_SUITE_P(
    All, PacketRead,
    ::testing::Values(
        reads<int>("int", "2c0182", "-300"), reads<int>("int_leaves_earlier_items", "54" "2c0102", "300", "54"),
        reads<int>("int_negative_zero", "80", "0"),
        reads<int>("int_largest", "ffffff7f04", "2147483647"),
        reads<int>("int_most_negative_readable", "ffffff7f84", "-2147483647"),
        reads<int>("int_magnitude_2_pow_31", "0000008004", too_big),
        reads<int>("int_negative_2_pow_31", "0000008084", too_big),
        reads<int>("int_count_5_with_bytes", "000000000005", too_big),
        reads<int>("int_count_5_without_bytes", "00000005", parse_error),
        reads<int>("int_empty", "", parse_error),
        reads<int>("int_from_ushort_item", "ffff02", "65535"),
        reads<long long>("long_long_from_int_item", "2c0182", "-300"),
        reads<uint16_t>("ushort_count_3", "00000103", too_big),
        reads<uint16_t>("ushort_largest", "ffff02", "65535"),
        reads<uint16_t>("ushort_sign_bit_short_input", "0182", parse_error),
        reads<unsigned>("uint_largest", "ffffffff04", "4294967295"),
        reads<unsigned>("uint_count_5", "000000000105", too_big),
        reads<unsigned>("uint_sign_bit_with_bytes", bytes_129 + "81", too_big),
        reads<unsigned>("uint_empty", "", parse_error),
        reads<uint32_t>("ulong_65536", "00000103", "65536"),
        reads<int64_t>("ll_largest", "ffffffffffffff7f08", "9223372036854775807"),
        reads<int64_t>("ll_most_negative_readable", "ffffffffffffff7f88", "-9223372036854775807"),
        reads<int64_t>("ll_magnitude_2_pow_63", "000000000000008008", too_big),
        reads<int64_t>("ll_count_9", "00000000000000000009", too_big),
        reads<int64_t>("ll_count_9_short", "000000000000000009", parse_error),
        reads<uint64_t>("ull_largest", "ffffffffffffffff08", "18446744073709551615"),
        reads<uint64_t>("ull_count_9", "01000000000000000009", too_big),
        reads<bool>("bool_true", "54", "true"), reads<bool>("bool_false", "46", "false"),
        reads<bool>("bool_other_byte", "78", parse_error), reads<bool>("bool_empty", "", parse_error),
        reads<std::string>("string", "ff" "6162630301", "abc", "ff"),
        reads<std::string>("string_empty", "00", ""),
        reads<std::string>("string_with_zero_bytes", "00610201", std::string("\0a", 2)),
        reads<std::string>("string_length_10_of_5", "61626364650a01", parse_error),
        reads<std::string>("string_length_sign_bit", "610181", parse_error),
        reads<std::string>("string_length_count_5", "6100000000000105", too_big),
        reads<std::string>("string_no_length", "", parse_error),
        reads<netbuf>("netbuf", "6162630301", "abc"),
        reads<netbuf>("netbuf_length_past_start", "61620301", parse_error)),
    case_name<read_case>);

namespace {

// A map iterates in key order, so the text does not depend on the order of insertion.
std::string describe(const std::map<std::string, std::string>& m)
{
    std::string out;
    for (const auto& [k, v] : m)
        out += k + "=" + v + ";";
    return out;
}

template <typename Packet>
Packet packet_from_hex(const std::string& text)
{
    // The two branches return different types, and just the one matching `Packet` is compiled into
    // each instantiation.
    if constexpr (std::is_same_v<Packet, netbuf>)
        return netbuf::from_string(unhex(text));
    else
        return unhex(text);
}

template <typename Packet>
class PacketContainers : public ::testing::Test {};

using packet_kinds = ::testing::Types<netbuf, std::string>;

}  // namespace

TYPED_TEST_SUITE(PacketContainers, packet_kinds);

TYPED_TEST(PacketContainers, AShortMapFailsAfterTheEntriesThatExist)
{
    // Count 3, then the entries a -> x and b -> y.
    TypeParam packet = packet_from_hex<TypeParam>("6101017801016201017901010301");
    // The old entry must be gone afterwards, which shows that the target is cleared even when the
    // read fails.
    std::map<std::string, std::string> target{{"old", "entry"}};
    try {
        // Reads the count 3, then y, b, x and a from the end, and fails when the third entry finds
        // no bytes. The two complete entries stay in the target.
        bruk_packet<std::map<std::string, std::string>>::pop(packet, target);
        FAIL() << "a map of three entries with two present was read";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), parse_error);
    }
    EXPECT_EQ(describe(target), "a=x;b=y;");
}

TYPED_TEST(PacketContainers, DuplicatesKeepTheEntryReadFirst)
{
    // a -> x pushed first and a -> y last: y is read first and kept.
    TypeParam map_packet = packet_from_hex<TypeParam>("6101017801016101017901010201");
    std::map<std::string, std::string> m;
    bruk_packet<std::map<std::string, std::string>>::pop(map_packet, m);
    EXPECT_EQ(describe(m), "a=y;");

    // The stale entry must disappear, and the two equal elements in the packet must collapse into
    // one although the count says 2.
    std::set<std::string> s{"old"};
    TypeParam good_set = packet_from_hex<TypeParam>("6101016101010201");
    bruk_packet<std::set<std::string>>::pop(good_set, s);
    EXPECT_EQ(s, std::set<std::string>{"a"});
}

TYPED_TEST(PacketContainers, AHugeCountFailsWithoutReserving)
{
    // One element, 1, under a count of 4294967295. Reserving space for that count up front would
    // ask for about 16 GiB; reading element by element stores the 1 and then runs out of bytes.
    TypeParam packet = packet_from_hex<TypeParam>("0101ffffffff04");
    std::vector<unsigned> v;
    EXPECT_THROW(bruk_packet<std::vector<unsigned>>::pop(packet, v), bruk::exception);
    EXPECT_EQ(v, std::vector<unsigned>{1});
}

TYPED_TEST(PacketContainers, AFailedNumberLeavesThePacketUnchanged)
{
    // In turn: a magnitude of 2^31, a count of 5 with three bytes, a negative count of 2 with one
    // byte, and no bytes at all.
    for (const char* input : {"0000008004", "00000005", "0182", ""}) {
        TypeParam packet = packet_from_hex<TypeParam>(input);
        int value = 0;
        EXPECT_THROW(bruk_packet<int>::pop(packet, value), bruk::exception);
        // The count byte must still be there too, so a failed pop may not remove anything before
        // its checks are done.
        EXPECT_EQ(hex(contents(packet)), input);
    }
}

using nested_map = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;

TYPED_TEST(PacketContainers, TruncatedNestedMapsFailAtEveryPosition)
{
    const nested_map value{{"outer", {{"mid", {{"k1", "v1"}, {"k2", ""}}}, {"empty", {}}}}, {"x", {}}};
    TypeParam full;
    bruk_packet<nested_map>::push(full, value);
    const std::string all = contents(full);
    // The last cut equals the full size, so the empty packet is covered as well.
    for (size_t cut = 1; cut <= all.size(); ++cut) {
        // Without its first bytes the packet is missing data that the end
        // still promises, so reading must fail.
        TypeParam front_cut = packet_from_hex<TypeParam>(hex(all.substr(cut)));
        nested_map target;
        try {
            bruk_packet<nested_map>::pop(front_cut, target);
            ADD_FAILURE() << "read a packet without its first " << cut << " bytes";
        } catch (const bruk::exception& e) {
            // A cut can surface as either error, but an exception with any other text fails the
            // test.
            EXPECT_TRUE(e.description() == parse_error || e.description() == too_big) << e.description();
        }
        // Without its last bytes it may read as something else, but only
        // from the bytes that are there.
        TypeParam back_cut = packet_from_hex<TypeParam>(hex(all.substr(0, all.size() - cut)));
        try {
            bruk_packet<nested_map>::pop(back_cut, target);
        } catch (const bruk::exception& e) {
            EXPECT_TRUE(e.description() == parse_error || e.description() == too_big) << e.description();
        }
    }
    nested_map again;
    // The cuts worked on copies, so the full packet is still whole. Reading it back shows that the
    // failures came from the cuts and not from the value.
    bruk_packet<nested_map>::pop(full, again);
    EXPECT_EQ(again, value);
}
