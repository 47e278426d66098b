// The packet format byte for byte, written into both buffer kinds.
#include "base/bruk_packet.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <functional>

using namespace netbuf_test;

// One expected text serves both writers, so a case also demands that the two buffer kinds produce
// identical bytes.
struct bytes_case {
    const char* name;
    std::function<void(netbuf&)> into_netbuf;
    std::function<void(std::string&)> into_string;
    const char* hex;
};

namespace {

// One generic writer serves both buffer kinds.
template <typename Writer>
bytes_case writes(const char* name, Writer writer, const char* expected)
{
    // The writer is a generic lambda. Storing it in two differently typed functions instantiates
    // its body once for `netbuf` and once for `std::string`.
    return {name, writer, writer, expected};
}

class PacketBytes : public ::testing::TestWithParam<bytes_case> {};

}  // namespace

TEST_P(PacketBytes, MatchTheFormat)
{
    // Each buffer starts empty, so the hex text covers the whole packet and a stray byte on either
    // side fails the case.
    netbuf nb;
    GetParam().into_netbuf(nb);
    EXPECT_EQ(hex(nb.to_string()), GetParam().hex);
    std::string s;
    GetParam().into_string(s);
    EXPECT_EQ(hex(s), GetParam().hex);
}

using strings = std::vector<std::string>;
using string_map = std::map<std::string, std::string>;

// Numbers are the magnitude, low byte first, then a count byte whose top bit marks a negative: 300
// is 0x012c, giving 2c 01 02, and -300 ends in 82. Zero has no magnitude bytes, just 00. Strings
// are their bytes followed by the length as a number, so "abc" ends in 03 01. Containers end with
// their entry count. Maps go in ascending key order, key before value, while sets and vectors go
// in last element first: {1, 2} gives 02 01, 01 01, then the count 02 01. Messages push their
// arguments last to first and the command on top; records push first to last.
INSTANTIATE_TEST_SUITE_P(
    All, PacketBytes,
    ::testing::Values(
        writes("int_300", [](auto& p) { bruk_packet<int>::push(p, 300); }, "2c0102"),
        writes("int_minus_300", [](auto& p) { bruk_packet<int>::push(p, -300); }, "2c0182"),
        writes("int_0", [](auto& p) { bruk_packet<int>::push(p, 0); }, "00"),
        writes("int_minus_1", [](auto& p) { bruk_packet<int>::push(p, -1); }, "0181"),
        writes("uint_255", [](auto& p) { bruk_packet<unsigned>::push(p, 255u); }, "ff01"),
        writes("uint_65536", [](auto& p) { bruk_packet<uint32_t>::push(p, 65536u); }, "00000103"),
        writes("ushort_max", [](auto& p) { bruk_packet<uint16_t>::push(p, uint16_t{65535}); }, "ffff02"),
        writes("ll_minus_5", [](auto& p) { bruk_packet<int64_t>::push(p, int64_t{-5}); }, "0581"),
        writes("long_long_min", [](auto& p) { bruk_packet<long long>::push(p, INT64_MIN); }, "000000000000008088"),
        writes("ull_max", [](auto& p) { bruk_packet<uint64_t>::push(p, UINT64_MAX); }, "ffffffffffffffff08"),
        writes("true", [](auto& p) { bruk_packet<bool>::push(p, true); }, "54"),
        writes("false", [](auto& p) { bruk_packet<bool>::push(p, false); }, "46"),
        writes("string_abc", [](auto& p) { bruk_packet<std::string>::push(p, std::string("abc")); }, "6162630301"),
        writes("string_empty", [](auto& p) { bruk_packet<std::string>::push(p, std::string()); }, "00"),
        writes("c_string", [](auto& p) { bruk_packet_push(p, static_cast<const char*>("abc")); }, "6162630301"),
        writes("char_array", [](auto& p) { bruk_packet_push(p, "abc"); }, "6162630301"),
        writes("netbuf_item", [](auto& p) { bruk_packet<netbuf>::push(p, pieces({"a", "bc"})); }, "6162630301"),
        writes("pair",
               [](auto& p) { bruk_packet<std::pair<std::string, std::string>>::push(p, {"a", "b"}); },
               "610101620101"),
        writes("pair_const_int_string",
               [](auto& p) { bruk_packet<std::pair<const int, std::string>>::push(p, {-1, "b"}); },
               "0181620101"),
        writes("set", [](auto& p) { bruk_packet<std::set<std::string>>::push(p, {"b", "a"}); },
               "6201016101010201"),
        writes("map", [](auto& p) { bruk_packet<string_map>::push(p, {{"b", "y"}, {"a", "x"}}); },
               "6101017801016201017901010201"),
        writes("int_map", [](auto& p) { bruk_packet<std::map<int, std::string>>::push(p, {{2, ""}, {-1, "a"}}); },
               "01816101010201000201"),
        writes("vector_uint", [](auto& p) { bruk_packet<std::vector<unsigned>>::push(p, {1u, 2u}); },
               "020101010201"),
        writes("vector_empty", [](auto& p) { bruk_packet<strings>::push(p, strings{}); }, "00"),
        writes("message", [](auto& p) { xstd::packet_push(p, std::string("cmd"), std::string("abc")); },
               "6162630301636d640301"),
        writes("message_arguments_last_first",
               [](auto& p) { xstd::packet_push(p, "c", std::string("a1"), 7, true); }, "54070161310201630101"),
        writes("message_without_arguments", [](auto& p) { xstd::packet_push(p, "c"); }, "630101"),
        writes("record_first_to_last", [](auto& p) { bruk_packet_push(p, 1u, uint16_t{2}, "x"); }, "01010201780101")),
    case_name<bytes_case>);
