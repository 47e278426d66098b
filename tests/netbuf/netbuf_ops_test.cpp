// Reading, removing, searching and comparing bytes, across piece boundaries.
#include "base/bruk_netbuf.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace netbuf_test;

// A request for count bytes from one end, with the bytes it must deliver and those that must
// remain.
struct take_case {
    const char* name;
    std::vector<std::string> pieces;
    int count;
    bool back;
    std::string taken;
    std::string left;
};

class NetbufTake : public ::testing::TestWithParam<take_case> {};

// Runs the same request twice: copying must leave the buffer as it was, and taking must then
// remove what it delivers.
TEST_P(NetbufTake, CopiesThenRemoves)
{
    const take_case& c = GetParam();
    netbuf b = pieces(c.pieces);
    // Sized by the bytes expected, not by count. The cases that ask for 10 bytes of a 3-byte
    // buffer therefore rely on the calls stopping at the buffer's size.
    std::string out(c.taken.size(), '\0');
    if (c.back)
        b.copy_back(out.data(), c.count);
    else
        b.copy_front(out.data(), c.count);
    EXPECT_EQ(out, c.taken);
    EXPECT_EQ(bytes_of(b), bytes_of(pieces(c.pieces)));
    // Cleared so that bytes left over from the copy cannot make the take look right.
    out.assign(c.taken.size(), '\0');
    if (c.back)
        b.take_back(out.data(), c.count);
    else
        b.take_front(out.data(), c.count);
    EXPECT_EQ(out, c.taken);
    EXPECT_EQ(bytes_of(b), c.left);
    EXPECT_EQ(b.size(), static_cast<int>(c.left.size()));
}

// Bytes taken from the back keep their buffer order: 3 from "abc" and "de" are "cde", not
// reversed. Counts of zero or less deliver and remove nothing.
INSTANTIATE_TEST_SUITE_P(
    All, NetbufTake,
    ::testing::Values(take_case{"back_whole_last_piece", {"ab", "cde"}, 3, true, "cde", "ab"},
                      take_case{"back_across_pieces", {"abc", "de"}, 3, true, "cde", "ab"},
                      take_case{"front_across_pieces", {"ab", "cde"}, 3, false, "abc", "de"},
                      take_case{"front_within_piece", {"abcd", "e"}, 2, false, "ab", "cde"},
                      take_case{"more_than_size_front", {"ab", "c"}, 10, false, "abc", ""},
                      take_case{"more_than_size_back", {"ab", "c"}, 10, true, "abc", ""},
                      take_case{"zero", {"ab"}, 0, false, "", "ab"},
                      take_case{"negative", {"ab"}, -4, true, "", "ab"},
                      take_case{"empty_buffer", {}, 3, true, "", ""}),
    case_name<take_case>);

// A number of bytes to drop from one end of "abcdef" and the text that must be left.
struct erase_case {
    const char* name;
    int count;
    bool back;
    std::string left;
};

class NetbufErase : public ::testing::TestWithParam<erase_case> {};

TEST_P(NetbufErase, ShortensFromOneEnd)
{
    netbuf b = pieces({"ab", "cde", "f"});
    if (GetParam().back)
        b.erase_back(GetParam().count);
    else
        b.erase_front(GetParam().count);
    EXPECT_EQ(bytes_of(b), GetParam().left);
    EXPECT_EQ(b.size(), static_cast<int>(GetParam().left.size()));
}

// The pieces are "ab", "cde" and "f". Erasing 3 from the front drops "ab" and shortens the next
// piece to "de"; erasing 3 from the back drops "f" and cuts the middle piece to "c". Too large a
// count empties the buffer, and a negative one changes nothing.
INSTANTIATE_TEST_SUITE_P(All, NetbufErase,
                         ::testing::Values(erase_case{"front_inside_piece", 1, false, "bcdef"},
                                           erase_case{"front_whole_piece", 2, false, "cdef"},
                                           erase_case{"front_across", 3, false, "def"},
                                           erase_case{"back_across", 3, true, "abc"},
                                           erase_case{"back_whole_piece", 1, true, "abcde"},
                                           erase_case{"front_more_than_size", 100, false, ""},
                                           erase_case{"back_exact_size", 6, true, ""},
                                           erase_case{"back_zero", 0, true, "abcdef"},
                                           erase_case{"front_negative", -1, false, "abcdef"}),
                         case_name<erase_case>);

// The byte to look for, how many leading bytes may be searched, and the index expected, or -1 for
// no match.
struct find_case {
    const char* name;
    char byte;
    int maximum;
    int index;
};

class NetbufFind : public ::testing::TestWithParam<find_case> {};

TEST_P(NetbufFind, SearchesWithinTheFirstBytes)
{
    const netbuf b = pieces({"ab", "cd\n", "e\n"});
    EXPECT_EQ(b.find(GetParam().byte, GetParam().maximum), GetParam().index);
}

// Indexes count from the start of the buffer, not of a piece: the first newline follows "ab" and
// "cd", so it is at 4. A limit of 5 covers indexes 0 to 4 and finds it; a limit of 4 ends at index
// 3 and does not.
INSTANTIATE_TEST_SUITE_P(All, NetbufFind,
                         ::testing::Values(find_case{"first_piece", 'b', 100, 1},
                                           find_case{"later_piece", '\n', 100, 4},
                                           find_case{"last_piece", 'e', 100, 5},
                                           find_case{"limit_includes_match", '\n', 5, 4},
                                           find_case{"limit_excludes_match", '\n', 4, -1},
                                           find_case{"absent", 'z', 100, -1},
                                           find_case{"zero_limit", 'a', 0, -1},
                                           find_case{"negative_limit", 'a', -3, -1}),
                         case_name<find_case>);

struct compare_case {
    const char* name;
    std::string data;
    int sign;
};

class NetbufCompare : public ::testing::TestWithParam<compare_case> {};

TEST_P(NetbufCompare, OrdersLikeMemcmp)
{
    const netbuf b = pieces({"a", "bc"});
    const int r = b.compare(GetParam().data.data(), static_cast<int>(GetParam().data.size()));
    // Reduced to -1, 0 or 1, so the test depends on the sign of the result and not on its size.
    EXPECT_EQ((r > 0) - (r < 0), GetParam().sign);
}

// When the common bytes are equal, the longer side is greater. Bytes compare as unsigned values:
// 'b' is less than 0xff, whereas a signed char would make 0xff negative and reverse the answer.
INSTANTIATE_TEST_SUITE_P(All, NetbufCompare,
                         ::testing::Values(compare_case{"equal", "abc", 0}, compare_case{"smaller_byte", "abd", -1},
                                           compare_case{"greater_byte", "abb", 1},
                                           compare_case{"buffer_longer", "ab", 1},
                                           compare_case{"data_longer", "abcd", -1},
                                           compare_case{"high_bytes_are_greater", "a\xff", -1},
                                           compare_case{"nothing", "", 1}),
                         case_name<compare_case>);

// An offset and length as a caller might pass them, and the bytes the copy must hold.
struct range_case {
    const char* name;
    int offset;
    int length;
    std::string bytes;
};

class NetbufRange : public ::testing::TestWithParam<range_case> {};

// Offsets and lengths from outside are clamped to the bytes that exist.
TEST_P(NetbufRange, CopiesShareWhatExists)
{
    const netbuf source = pieces({"ab", "cde", "f"});
    const netbuf range(source, GetParam().offset, GetParam().length);
    EXPECT_EQ(bytes_of(range), GetParam().bytes);
    EXPECT_EQ(range.size(), static_cast<int>(GetParam().bytes.size()));
}

// A negative offset becomes 0 and the length is kept, so -5 with 3 gives "abc". An offset of 5
// plus INT_MAX does not fit in an int, so the end has to be limited without forming that sum; the
// result is "f".
INSTANTIATE_TEST_SUITE_P(All, NetbufRange,
                         ::testing::Values(range_case{"everything", 0, netbuf::whole_length, "abcdef"},
                                           range_case{"inside_one_piece", 3, 1, "d"},
                                           range_case{"across_pieces", 1, 4, "bcde"},
                                           range_case{"piece_boundaries", 2, 3, "cde"},
                                           range_case{"past_the_end", 4, 100, "ef"},
                                           range_case{"offset_past_the_end", 6, 3, ""},
                                           range_case{"offset_plus_length_overflows", 5, INT_MAX, "f"},
                                           range_case{"negative_offset", -5, 3, "abc"},
                                           range_case{"most_negative_offset", INT_MIN, INT_MAX, "abcdef"},
                                           range_case{"zero_length", 1, 0, ""},
                                           range_case{"negative_length", 1, -2, ""}),
                         case_name<range_case>);

// Here the source is the very list being extended, so the added part has to be what the buffer
// held when the call began.
TEST(NetbufOps, AppendingABufferToItselfDoublesIt)
{
    netbuf b = pieces({"ab", "c"});
    b.append(b);
    EXPECT_EQ(bytes_of(b), "abcabc");
    b.prepend(b);
    EXPECT_EQ(bytes_of(b), "abcabcabcabc");
    netbuf many;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        many.append(netbuf::from_string(std::to_string(i)));
        expected += std::to_string(i);
    }
    many.append(many);
    EXPECT_EQ(bytes_of(many), expected + expected);
    // 100 pieces appended to themselves would make 200, above the limit of 128, so they are merged
    // into one.
    EXPECT_EQ(piece_lengths(many).size(), 1u);
}

TEST(NetbufOps, AppendingItsOwnBytesCopiesThem)
{
    netbuf b = netbuf::from_string("xyz");
    const char* data = nullptr;
    int length = 0;
    b.whole(data, length);
    b.append(data, length);
    // Fetched again because the append changed the length and may have moved the bytes. From
    // "xyzxyz", data + 1 with length 2 is "yz", and that goes in front.
    b.whole(data, length);
    b.prepend(data + 1, 2);
    EXPECT_EQ(b.to_string(), "yzxyzxyz");
}

TEST(NetbufOps, CopiesAndAssignmentShareWithoutCopying)
{
    const netbuf source = netbuf::from_string(std::string(1000, 'q'));
    const counter_probe chunk_count(chunks);
    netbuf copy(source);
    netbuf assigned;
    assigned = source;
    const netbuf& same = assigned;
    // Self-assignment through a reference: the buffer must not release its bytes before taking
    // them back.
    assigned = same;
    const netbuf part(source, 10, 20);
    // Checked before the to_string calls, so the zero covers copying, assigning and taking a
    // range, and nothing else.
    EXPECT_EQ(chunk_count.delta(), 0);
    EXPECT_EQ(assigned.to_string(), source.to_string());
    EXPECT_EQ(part.to_string(), std::string(20, 'q'));
    copy.swap(assigned);
    EXPECT_EQ(copy.size(), 1000);
}

TEST(NetbufOps, ImplementationPointersAreAdoptedOrShared)
{
    netbuf owner = netbuf::from_string("abc");
    void* detached = owner.detach_ptr();
    EXPECT_TRUE(owner.empty());
    {
        // With true the buffer takes a reference of its own, so the detached pointer is still good
        // after this scope ends.
        const netbuf shared(detached, true);
        EXPECT_EQ(shared.to_string(), "abc");
    }
    // With false it takes over the reference that detach_ptr handed out, so no separate release is
    // needed. This has to come last, since the pointer now lives only as long as its buffers.
    const netbuf adopted(detached, false);
    EXPECT_EQ(adopted.get_ptr(), detached);
    EXPECT_EQ(adopted.to_string(), "abc");
}

TEST(NetbufOps, FromStringAndFromBufferCopy)
{
    // The explicit length keeps the zero byte inside the text, so a copy that stopped at the
    // terminator would come out short.
    const std::string text("a\0b", 3);
    EXPECT_EQ(netbuf::from_string(text).to_string(), text);
    EXPECT_EQ(netbuf::from_buffer(text.data(), 2).to_string(), std::string("a\0", 2));
    EXPECT_TRUE(netbuf::from_buffer(text.data(), -1).empty());
    netbuf b;
    // Lengths of zero or less make these calls do nothing, so the null pointer is never read.
    b.append(nullptr, 0);
    b.prepend(nullptr, -5);
    EXPECT_EQ(b.allocate_back(0), nullptr);
    EXPECT_EQ(b.allocate_front(-1), nullptr);
    EXPECT_TRUE(b.empty());
}

TEST(NetbufOps, IteratorsWalkPiecesInOrder)
{
    const netbuf b = pieces({"ab", "c", "def"});
    netbuf::iterator it(b);
    ASSERT_TRUE(it.valid());
    it.next();
    // A copied iterator keeps its own position: it stays on "c" while the first one moves on to
    // "def".
    const netbuf::iterator second(it);
    it.next();
    const char* data = nullptr;
    int length = 0;
    second.get(data, length);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "c");
    it.get(data, length);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "def");
    it.next();
    EXPECT_FALSE(it.valid());
    EXPECT_FALSE(netbuf::iterator().valid());
    EXPECT_FALSE(netbuf::iterator(netbuf()).valid());
}

TEST(NetbufOps, RawBlocksAreAdoptedAndFreed)
{
    netbuf b = netbuf::from_string("mid");
    char* back = netbuf::allocate_raw(4);
    std::memcpy(back, "tail", 4);
    // The buffer now owns the block, so the caller must not free it.
    b.append_raw(back, 4);
    char* front = netbuf::allocate_raw(4);
    std::memcpy(front, "head", 4);
    b.prepend_raw(front, 4);
    b.append_raw(netbuf::allocate_raw(8), 0);  // freed, not added
    EXPECT_EQ(netbuf::allocate_raw(0), nullptr);
    EXPECT_EQ(bytes_of(b), "headmidtail");
}

TEST(NetbufOps, WrappedMemoryIsReleasedByTheLastView)
{
    int released = 0;
    const auto release = [](void* user) { ++*static_cast<int*>(user); };
    char text[] = "wrapped";
    {
        netbuf b;
        // The memory stays with the caller, and false marks it as read-only. The release function
        // is called with &released once no view needs the bytes.
        b.append_raw(text, 7, false, release, &released);
        netbuf part(b, 2, 3);
        b.clear();
        // part still views the wrapped bytes, so clearing b must not release them yet.
        EXPECT_EQ(released, 0);
        EXPECT_EQ(part.to_string(), "app");
        // An empty block is not added, so its release function runs at once and the count becomes
        // 1. The view in part brings it to 2 when the scope ends.
        b.prepend_raw(text, 0, false, release, &released);
        EXPECT_EQ(released, 1);
    }
    EXPECT_EQ(released, 2);
    netbuf fixed;
    fixed.append_raw(text, 3, false, nullptr, nullptr);
    // The array has more bytes after "wra", but the new one has to go elsewhere: written in place,
    // it would overwrite the first 'p'.
    fixed.append("!", 1);  // read-only memory is never written
    EXPECT_EQ(std::string(text), "wrapped");
    EXPECT_EQ(fixed.to_string(), "wra!");
}

TEST(NetbufOps, StatisticsReturnToWhereTheyWere)
{
    const counter_probe chunk_count(chunks);
    const counter_probe memory(chunk_bytes);
    const counter_probe view_count(views);
    const counter_probe buffer_count(buffers);
    const counter_probe taken(refs_taken);
    const counter_probe released(refs_released);
    {
        netbuf a = netbuf::from_string("abc");
        netbuf b(a);
        EXPECT_EQ(chunk_count.delta(), 1);
        EXPECT_EQ(view_count.delta(), 2);
        EXPECT_EQ(buffer_count.delta(), 2);
        // One reference comes from creating the buffer and one from copying it; both views share a
        // single chunk. The append below takes a third.
        EXPECT_EQ(taken.delta(), 2);
        b.append(a);
        EXPECT_EQ(taken.delta(), 3);
    }
    EXPECT_EQ(chunk_count.delta(), 0);
    EXPECT_EQ(memory.delta(), 0);
    EXPECT_EQ(view_count.delta(), 0);
    EXPECT_EQ(buffer_count.delta(), 0);
    // The two reference counters are running totals that do not fall back, so balance shows as
    // equal growth.
    EXPECT_EQ(released.delta(), taken.delta());
    // Indexes outside the known counters answer 0.
    EXPECT_EQ(netbuf::performance_counter(6), 0);
    EXPECT_EQ(netbuf::performance_counter(-1), 0);
}

// The test environment has already installed a table, so each later attempt is refused, even with
// the same table. The buffer made at the end would not work if the empty table had been accepted.
TEST(NetbufOps, TheFirstInstalledTableStays)
{
    EXPECT_FALSE(netbuf::install(netbuf_impl()));
    EXPECT_FALSE(netbuf::install(nullptr));
    void* empty_table[netbuf::table_size] = {};
    EXPECT_FALSE(netbuf::install(empty_table));
    EXPECT_EQ(bruk::init_netbuf(), 0);
    EXPECT_EQ(netbuf::from_string("still").to_string(), "still");
}
