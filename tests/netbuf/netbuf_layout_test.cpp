// Where bytes land: chunk sizes, in-place growth, sharing and merging.
#include "base/bruk_netbuf.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <climits>

using namespace netbuf_test;

TEST(NetbufLayout, EmptyBuffer)
{
    const netbuf b;
    // The outputs start with values that an empty buffer must not report, so the checks prove that
    // front and whole overwrite them.
    const char* data = "x";
    int length = -1;
    b.front(data, length, 100);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    data = "x";
    b.whole(data, length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(b.to_string(), "");
    EXPECT_EQ(b.find('a', 100), -1);
    EXPECT_EQ(b.compare("", 0), 0);
    EXPECT_EQ(b.compare("a", 1), -1);
    EXPECT_TRUE(b.empty());
}

TEST(NetbufLayout, FirstAllocationTakesASizeClassAndGrowsInPlace)
{
    const counter_probe chunk_count(chunks);
    const counter_probe chunk_memory(chunk_bytes);
    netbuf b;
    char* first = b.allocate_back(100);
    EXPECT_EQ(chunk_count.delta(), 1);
    EXPECT_EQ(chunk_memory.delta(), 512);  // 128 * 0 + 100 / 4 + 128 = 153, in the 512 class
    // The second request fits into the 512-byte chunk of the first, so it continues at offset 100
    // and the two form a single piece of 200 bytes.
    char* second = b.allocate_back(100);
    EXPECT_EQ(second, first + 100);
    EXPECT_EQ(chunk_count.delta(), 1);
    EXPECT_EQ(piece_lengths(b), std::vector<int>{200});
    char* room = nullptr;
    int granted = 0;
    b.wish_allocate_back(1, room, granted);
    EXPECT_EQ(room, first + 200);
    // A wish for 1 byte is granted everything left in the chunk: 512 - 200 = 312.
    EXPECT_EQ(granted, 312);
}

TEST(NetbufLayout, PrependedBytesFillAChunkFromItsEnd)
{
    netbuf b;
    b.prepend("0123456789", 10);
    // The ten digits took offsets 502 to 511, so these five bytes go directly in front of them at
    // 497 to 501. That makes the 15 bytes readable through one pointer.
    b.prepend("abcde", 5);
    const char* data = nullptr;
    int length = 0;
    netbuf::iterator(b).get(data, length);
    EXPECT_EQ(std::string(data, 15), "abcde0123456789");
    char* room = nullptr;
    int granted = 0;
    b.wish_allocate_front(1, room, granted);
    EXPECT_EQ(granted, 497);  // the new bytes sat at offsets 497 to 511 of a 512-byte chunk
    EXPECT_EQ(room + granted, data);
    EXPECT_EQ(piece_lengths(b), std::vector<int>{512});
}

TEST(NetbufLayout, WishGrantsAllTheRoomOfAnUnsharedLastChunk)
{
    netbuf b;
    b.allocate_back(112);  // 112 + 28 + 128 = 268, in the 512 class: 400 bytes of room
    char* room = nullptr;
    int granted = 0;
    b.wish_allocate_back(10, room, granted);
    EXPECT_EQ(granted, 400);
    EXPECT_EQ(b.size(), 512);
    // Granted room counts as content at once, which is why the size was 512. A caller that fills
    // less has to erase the unused tail, here all 400 bytes, to get back to 112.
    b.erase_back(granted);
    EXPECT_EQ(b.size(), 112);
}

// With no chunk to extend, the wish itself sets the grant: 300 bytes, even though the chunk behind
// it is larger. A wish of 0 gives a null pointer and no bytes.
TEST(NetbufLayout, WishOnAnEmptyBufferGetsExactlyTheWish)
{
    netbuf b;
    char* room = nullptr;
    int granted = 0;
    b.wish_allocate_back(0, room, granted);
    EXPECT_EQ(room, nullptr);
    EXPECT_EQ(granted, 0);
    b.wish_allocate_back(300, room, granted);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(granted, 300);
    EXPECT_EQ(b.size(), 300);
}

// Chooses which of two buffers sharing the same bytes grows, and at which end.
struct share_case {
    const char* name;
    bool write_original;
    bool at_back;
};

class NetbufShare : public ::testing::TestWithParam<share_case> {};

TEST_P(NetbufShare, GrowingOneCopyNeverChangesTheOther)
{
    netbuf original = netbuf::from_string("abc");
    netbuf copy(original);
    netbuf& grown = GetParam().write_original ? original : copy;
    const netbuf& other = GetParam().write_original ? copy : original;
    if (GetParam().at_back) {
        grown.append("XYZ", 3);
        char* room = nullptr;
        int granted = 0;
        grown.wish_allocate_back(8, room, granted);
        // Filling the whole grant would damage the other buffer if any of that room overlapped its
        // bytes.
        std::fill(room, room + granted, 'W');
    } else {
        grown.prepend("XYZ", 3);
        // One of the four new bytes is written and the rest have no set value, so the grown buffer
        // is checked below for being different, not for exact text.
        grown.allocate_front(4)[0] = 'W';
    }
    EXPECT_EQ(other.to_string(), "abc");
    EXPECT_NE(grown.to_string(), "abc");
}

INSTANTIATE_TEST_SUITE_P(All, NetbufShare,
                         ::testing::Values(share_case{"original_back", true, true},
                                           share_case{"original_front", true, false},
                                           share_case{"copy_back", false, true},
                                           share_case{"copy_front", false, false}),
                         case_name<share_case>);

// The piece lengths before the call, the maximum given to front, the length it must report and the
// piece lengths it must leave.
struct front_case {
    const char* name;
    std::vector<int> pieces;
    int maximum;
    int first_length;
    std::vector<int> after;
};

class NetbufFront : public ::testing::TestWithParam<front_case> {};

TEST_P(NetbufFront, MergesSmallLeadingPieces)
{
    const front_case& c = GetParam();
    std::vector<std::string> parts;
    std::string expected;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
        parts.emplace_back(static_cast<size_t>(c.pieces[i]), static_cast<char>('a' + i));
        expected += parts.back();
    }
    const netbuf b = pieces(parts);
    const char* data = nullptr;
    int length = 0;
    // front may regroup the pieces of a const buffer; the bytes and their order must stay the
    // same.
    b.front(data, length, c.maximum);
    EXPECT_EQ(length, c.first_length);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), expected.substr(0, static_cast<size_t>(length)));
    EXPECT_EQ(piece_lengths(b), c.after);
    EXPECT_EQ(bytes_of(b), expected);
}

// With a maximum of 100, pieces of 50 are merged but one of 60 is left alone. So 10 + 50 + 50
// stops at 110, having reached the maximum, while 10 + 20 stops at 30 in front of the 60. A small
// piece with no small neighbour stays where it is, since copying it alone would gain nothing.
INSTANTIATE_TEST_SUITE_P(
    All, NetbufFront,
    ::testing::Values(front_case{"small_pieces_reach_the_maximum", {10, 50, 50, 300}, 100, 110, {110, 300}},
                      front_case{"large_first_piece_stays", {60, 50, 300}, 100, 60, {60, 50, 300}},
                      front_case{"whole_buffer_within_maximum", {10, 50, 50}, 1000, 110, {110}},
                      front_case{"stops_before_a_large_piece", {10, 20, 60, 300}, 100, 30, {30, 60, 300}},
                      front_case{"single_small_piece_is_not_copied", {10, 60, 300}, 100, 10, {10, 60, 300}},
                      front_case{"zero_maximum", {10, 20}, 0, 10, {10, 20}}),
    case_name<front_case>);

TEST(NetbufLayout, WholeAndToStringMakeTheBufferContiguous)
{
    const netbuf b = pieces({"ab", "cd", "ef"});
    // Even on a const buffer, to_string joins the pieces: three of 2 bytes become one of 6.
    EXPECT_EQ(b.to_string(), "abcdef");
    EXPECT_EQ(piece_lengths(b), std::vector<int>{6});
}

TEST(NetbufLayout, The129thPieceMergesTheBuffer)
{
    netbuf b;
    std::string expected;
    for (int i = 0; i < 128; ++i) {
        // Lengths cycle through 1 to 7 and letters through A to Z, so a piece lost or misplaced by
        // the merge changes the text.
        const std::string part(1 + i % 7, static_cast<char>('A' + i % 26));
        b.append(netbuf::from_string(part));
        expected += part;
    }
    EXPECT_EQ(piece_lengths(b).size(), 128u);
    b.append(netbuf::from_string("!"));
    expected += "!";
    EXPECT_EQ(piece_lengths(b).size(), 1u);
    EXPECT_EQ(bytes_of(b), expected);
}

TEST(NetbufLayout, ACopyOfManyPiecesIsMergedToo)
{
    netbuf b;
    for (int i = 0; i < 128; ++i)
        b.append(netbuf::from_string(std::string(1, static_cast<char>('a' + i % 26))));
    b.allocate_back(1000)[0] = '#';  // allocations do not merge
    // The count has to be taken before b.to_string() runs below, because that call makes b
    // contiguous.
    EXPECT_EQ(piece_lengths(b).size(), 129u);
    const netbuf copy(b, 0, netbuf::whole_length);
    EXPECT_EQ(piece_lengths(copy).size(), 1u);
    EXPECT_EQ(copy.to_string(), b.to_string());
}

TEST(NetbufLayout, SizeClassesAndHeapBlocks)
{
    struct size_case {
        int request;
        int64_t capacity;
    };
    // A request is rounded up to 128, 512, 2048, 8192 or 65536 bytes, and above 65536 it gets its
    // exact size. A wish on an empty buffer is used because allocate_back adds spare room before
    // it picks the class.
    const size_case cases[] = {{1, 128}, {129, 512}, {513, 2048}, {8192, 8192}, {30000, 65536}, {65536, 65536}, {65537, 65537}};
    for (const size_case& c : cases) {
        const counter_probe memory(chunk_bytes);
        netbuf b;
        char* room = nullptr;
        int granted = 0;
        b.wish_allocate_back(c.request, room, granted);
        EXPECT_EQ(granted, c.request);
        EXPECT_EQ(memory.delta(), c.capacity) << c.request;
    }
}
