// The varint codec against published unsigned LEB128 examples (the DWARF
// standard's table, the Protocol Buffers encoding guide) and its edge cases.
#include "base/bruk_varint.h"
#include "netbuf_test_util.h"

#include <gtest/gtest.h>

using namespace netbuf_test;

struct varint_case {
    const char* name;
    uint64_t value;
    std::string hex;
};

class VarintVectors : public ::testing::TestWithParam<varint_case> {};

TEST_P(VarintVectors, EncodeAndDecode)
{
    const varint_case& c = GetParam();
    netbuf back;
    bruk::vint_push(back, c.value, true);
    EXPECT_EQ(hex(back.to_string()), c.hex);

    // Written in front of existing bytes, read across one-byte pieces.
    std::vector<std::string> parts;
    // Single-byte pieces put a piece boundary inside every multi-byte encoding, so the reader has
    // to carry its state across pieces.
    for (char byte : unhex(c.hex))
        parts.emplace_back(1, byte);
    parts.emplace_back("rest");
    netbuf split = pieces(parts);
    uint64_t value = 0;
    int count = 0;
    ASSERT_TRUE(bruk::vint_read_front(split, value, count));
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(count, static_cast<int>(c.hex.size() / 2));
    // The read left the bytes in place, so the pop meets the same varint and must remove exactly
    // its bytes.
    ASSERT_TRUE(bruk::vint_pop_front(split, value));
    EXPECT_EQ(split.to_string(), "rest");

    netbuf front = netbuf::from_string("rest");
    bruk::vint_push(front, c.value, false);
    EXPECT_EQ(hex(front.to_string()), c.hex + hex("rest"));
}

// Each byte holds seven bits, lowest group first, with 0x80 set while more follow. 300 is 2 * 128
// + 44: 44 is 0x2c, sent as ac, then 02.
INSTANTIATE_TEST_SUITE_P(All, VarintVectors,
                         ::testing::Values(varint_case{"zero", 0, "00"}, varint_case{"one", 1, "01"},
                                           varint_case{"two", 2, "02"}, varint_case{"v127", 127, "7f"},
                                           varint_case{"v128", 128, "8001"}, varint_case{"v129", 129, "8101"},
                                           varint_case{"v130", 130, "8201"}, varint_case{"v150", 150, "9601"},
                                           varint_case{"v300", 300, "ac02"}, varint_case{"v12857", 12857, "b964"},
                                           varint_case{"v624485", 624485, "e58e26"},
                                           varint_case{"two_pow_63", uint64_t{1} << 63, "80808080808080808001"},
                                           varint_case{"largest", UINT64_MAX, "ffffffffffffffffff01"}),
                         case_name<varint_case>);

struct incomplete_case {
    const char* name;
    std::string hex;
};

class VarintIncomplete : public ::testing::TestWithParam<incomplete_case> {};

// Input that ends too early is reported by false, not by an exception, and neither call takes
// bytes away, so a caller can append more and try again.
TEST_P(VarintIncomplete, WaitsForMoreBytes)
{
    netbuf b = netbuf::from_string(unhex(GetParam().hex));
    uint64_t value = 0;
    int count = 0;
    EXPECT_FALSE(bruk::vint_read_front(b, value, count));
    EXPECT_FALSE(bruk::vint_pop_front(b, value));
    EXPECT_EQ(hex(b.to_string()), GetParam().hex);
}

// Nine ff bytes carry 63 bits and the last still has its high bit set, so a tenth is needed.
INSTANTIATE_TEST_SUITE_P(All, VarintIncomplete,
                         ::testing::Values(incomplete_case{"empty", ""}, incomplete_case{"two_bytes", "8080"},
                                           incomplete_case{"nine_bytes", "ffffffffffffffffff"}),
                         case_name<incomplete_case>);

// Nine bytes cover bits 0 to 62 and the tenth bit 63, so a tenth byte with its high bit set cannot
// end a 64-bit value, and more input would not help.
TEST(Varint, ATenthByteThatContinuesThrows)
{
    netbuf b = netbuf::from_string(unhex("ffffffffffffffffffff0102"));
    uint64_t value = 0;
    int count = 0;
    try {
        bruk::vint_read_front(b, value, count);
        FAIL() << "an eleven-byte varint was read";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), ":Error in 'vint_read_front'");
    }
    EXPECT_THROW(bruk::vint_pop_front(b, value), bruk::exception);
    // Ten ff bytes, 01 and 02 are all still there: neither throwing call consumed input.
    EXPECT_EQ(b.size(), 12);
}

TEST(Varint, ATenthByteContributesOnlyItsLowestBit)
{
    // The 7f ends the varint; its lowest bit lands on bit 63 and the other six fall outside
    // uint64_t, without an error.
    const netbuf b = netbuf::from_string(unhex("8080808080808080807f"));
    uint64_t value = 0;
    int count = 0;
    ASSERT_TRUE(bruk::vint_read_front(b, value, count));
    EXPECT_EQ(value, uint64_t{1} << 63);
    EXPECT_EQ(count, 10);
}
