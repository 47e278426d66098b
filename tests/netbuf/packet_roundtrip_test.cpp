// Every item type pushed and popped through both buffer kinds gives the value
// back and leaves the packet as it was before the push.
#include "base/bruk_packet.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <climits>

using namespace netbuf_test;

// Compares bytes and ignores how they are split, so a buffer of "a" and "bc" equals one holding
// "abc". A popped buffer need not have the pieces of the one pushed.
bool operator==(const netbuf& a, const netbuf& b)
{
    return a.to_string() == b.to_string();
}

namespace {

template <typename Packet>
class PacketRoundtrip : public ::testing::Test {
protected:
    // Pushes the value on top of an earlier item, pops it back and checks
    // both the value and the bytes left.
    template <typename T>
    void round_trip(const T& value)
    {
        Packet packet;
        // Gives the packet something underneath, so a pop that takes too many or too few bytes
        // shows up in the comparison with `before`.
        bruk_packet_push(packet, std::string("earlier"), true);
        const std::string before = contents(packet);
        bruk_packet<T>::push(packet, value);
        T back{};
        bruk_packet<T>::pop(packet, back);
        EXPECT_TRUE(back == value);
        EXPECT_EQ(hex(contents(packet)), hex(before));
    }

    template <typename T>
    void round_trip_all(std::initializer_list<T> values)
    {
        for (const T& v : values)
            round_trip(v);
    }
};

using packet_kinds = ::testing::Types<netbuf, std::string>;

using string_map = std::map<std::string, std::string>;
using map2 = std::map<std::string, string_map>;
using map3 = std::map<std::string, map2>;
using map4 = std::map<std::string, map3>;
using process_id = std::pair<unsigned, uint16_t>;

// The explicit length is needed because the first byte is zero and would otherwise end the string
// at once.
const std::string binary("\0\x01\x7f\x80\xff", 5);

}  // namespace

TYPED_TEST_SUITE(PacketRoundtrip, packet_kinds);

TYPED_TEST(PacketRoundtrip, Integers)
{
    // The element types are spelled out because a braced list of mixed literals cannot be deduced.
    // The values sit where the byte count changes, such as 255 and 256. The signed ranges start
    // one above the minimum, since the reader refuses the magnitude of the minimum itself.
    this->template round_trip_all<int>({INT_MIN + 1, -65536, -256, -255, -1, 0, 1, 255, 256, 65535, INT_MAX});
    this->template round_trip_all<uint16_t>({0, 1, 255, 256, 65535});
    this->template round_trip_all<unsigned>({0u, 1u, 16777216u, UINT_MAX});
    this->template round_trip_all<int64_t>({INT64_MIN + 1, -4294967296, -1, 0, 4294967296, INT64_MAX});
    this->template round_trip_all<long long>({LLONG_MIN + 1, 0, LLONG_MAX});
    this->template round_trip_all<uint64_t>({0, 1, 4294967296, UINT64_MAX});
    this->template round_trip_all<unsigned long long>({0, ULLONG_MAX});
    this->template round_trip_all<bool>({true, false});
}

TYPED_TEST(PacketRoundtrip, ByteStrings)
{
    // A length of 70000 needs three bytes, so this also tests a longer length field.
    this->template round_trip_all<std::string>({"", "a", binary, std::string(70000, 'z')});
    this->round_trip(pieces({"a", binary, std::string(3000, 'p')}));
    this->round_trip(netbuf());
}

TYPED_TEST(PacketRoundtrip, PairsAndContainers)
{
    this->round_trip(std::pair<std::string, std::string>{"k", binary});
    this->round_trip(std::pair<std::string, netbuf>{"k", pieces({"v", "w"})});
    // Includes an empty map, an empty key and an empty value, which are written as little more
    // than zero bytes and must still come back as entries.
    this->template round_trip_all<string_map>({{}, {{"a", "x"}, {"", binary}, {"b", ""}}});
    this->round_trip(std::map<int, std::string>{{-5, "neg"}, {0, ""}, {7, "pos"}});
    this->round_trip(std::map<std::string, netbuf>{{"one", pieces({"1", "2"})}, {"two", netbuf()}});
    this->round_trip(map2{{"a", {{"b", "c"}}}, {"d", {}}});
    this->round_trip(map3{{"a", {{"b", {{"c", "d"}}}}}});
    this->round_trip(map4{{"a", {{"b", {{"c", {{"d", "e"}}}}}}}, {"", {}}});
    this->round_trip(std::map<std::string, std::map<std::string, netbuf>>{{"a", {{"b", pieces({"x", "y"})}}}});
    this->round_trip(std::set<std::string>{"", "b", "a", binary});
    // The repeated "z" shows that a vector keeps both order and duplicates, unlike the set above.
    this->round_trip(std::vector<std::string>{"z", "a", "z"});
    this->round_trip(std::vector<unsigned>{3, 0, UINT_MAX});
    this->round_trip(std::vector<uint16_t>{80, 443, 0});
    this->round_trip(std::vector<process_id>{{0x7f000001u, 80}, {0, 0}});
}

TYPED_TEST(PacketRoundtrip, ArgumentListsUndoEachOther)
{
    TypeParam packet;
    const std::map<int, std::string> ids{{1, "one"}};
    bruk_packet_push(packet, ids, string_map{{"k", "v"}}, int64_t{-9});
    std::map<int, std::string> ids_back;
    string_map strings_back;
    int64_t number = 0;
    // Takes its targets in the order of the push, although the number lies on top and has to be
    // read first. Listing them in reverse would mismatch the types.
    bruk_packet_pop(packet, ids_back, strings_back, number);
    EXPECT_EQ(ids_back, ids);
    EXPECT_EQ(strings_back, (string_map{{"k", "v"}}));
    EXPECT_EQ(number, -9);
    EXPECT_TRUE(contents(packet).empty());

    bruk_packet_push(packet, std::string("1"), std::string("2"), std::string("3"), std::string("4"));
    std::string a, b, c, d;
    bruk_packet_pop(packet, a, b, c, d);
    // All four have the same type, so a swapped order would raise no error; joining them exposes
    // it.
    EXPECT_EQ(a + b + c + d, "1234");
}

TYPED_TEST(PacketRoundtrip, MessagesReadTheirArgumentsFirstToLast)
{
    TypeParam packet;
    // The array is larger than its text. It must be read back as the five characters "fixed",
    // without the zero bytes that fill the rest.
    const char name[8] = "fixed";
    // Two messages are stacked, and the one pushed last, "stat", is read first.
    xstd::packet_push(packet, "hello", std::string("first"), std::string("second"), name);
    xstd::packet_push(packet, "stat", string_map{{"a", "b"}}, std::set<std::string>{"x"}, std::set<std::string>{});
    std::string command;
    // The command lies on top of its arguments, so it has to be popped before them.
    bruk_packet<std::string>::pop(packet, command);
    EXPECT_EQ(command, "stat");
    string_map m;
    // The stale element shows that reading an empty set replaces what the target held.
    std::set<std::string> s1, s2{"stale"};
    xstd::packet_pop(packet, m, s1, s2);
    EXPECT_EQ(m, (string_map{{"a", "b"}}));
    EXPECT_EQ(s1, std::set<std::string>{"x"});
    EXPECT_TRUE(s2.empty());
    bruk_packet<std::string>::pop(packet, command);
    EXPECT_EQ(command, "hello");
    std::string first, second, third;
    xstd::packet_pop(packet, first, second, third);
    EXPECT_EQ(first + "," + second + "," + third, "first,second,fixed");
    EXPECT_TRUE(contents(packet).empty());
}

namespace {

// The address points into storage held by the buffer and is used here just for comparison.
const char* first_piece(const netbuf& b)
{
    const char* data = nullptr;
    int length = 0;
    netbuf::iterator(b).get(data, length);
    return data;
}

}  // namespace

TEST(PacketSharing, NetbufItemsShareThePayload)
{
    const netbuf payload = netbuf::from_string(std::string(100000, 'p'));
    netbuf packet;
    bruk_packet<netbuf>::push(packet, payload);
    bruk_packet<netbuf>::push(packet, payload);
    // The payload is the first thing pushed, so the packet must begin at the payload's own
    // address. A copy would lie elsewhere, because `payload` is still alive.
    EXPECT_EQ(first_piece(packet), first_piece(payload));
    netbuf first, second;
    bruk_packet_pop(packet, first, second);
    // Both popped buffers must point at the same storage too, so neither the push nor the pop
    // copied the 100000 bytes.
    EXPECT_EQ(first_piece(first), first_piece(payload));
    EXPECT_EQ(first_piece(second), first_piece(payload));
    EXPECT_TRUE(first == payload);
    EXPECT_TRUE(packet.empty());
}
