/*
 * Checks the URL and hex coders and the small character buffer mini_char. A table of named cases
 * runs the functions that map one string to another, and separate tests cover round trips over
 * every byte value, in-place hex decoding and its error. The mini_char tests fill the buffer to
 * its inline size and beyond, and read it back as a string.
 */
#include "base/bruk_exception.h"
#include "base/bruk_mini_char.h"
#include "base/bruk_urlcode.h"
#include "base/xstd-text-hex.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

using namespace std::string_literals;

struct coding_case {
    const char* name;
    // A plain function pointer lets one test body run encoders and decoders alike.
    std::string (*code)(const std::string&);
    std::string input;
    std::string expected;
};

class Coding : public testing::TestWithParam<coding_case> {};

TEST_P(Coding, GivesExpectedText)
{
    const coding_case& c = GetParam();
    EXPECT_EQ(c.code(c.input), c.expected);
}

// The decoders accept malformed escapes. In "a+b%41%4" the plus turns into a space, %41 into 'A',
// and the cut-off "%4" is dropped, giving "a bA". A bad digit counts as zero, so "%4z" is 0x40.
// Inputs or results holding a zero byte need the s suffix, as a plain literal would end there.
const coding_case coding_cases[] = {
    {"urlencode_marks", urlencode, "a b_c-d.e/~", "a+b_c%2dd%2ee%2f%7e"},
    {"percentencode_marks", percentencode, "a b_c-d.e/~", "a%20b_c%2dd%2ee%2f%7e"},
    {"urlencode_high_byte", urlencode, "\xe9", "%e9"},
    {"urlencode_escapes_percent_and_plus", urlencode, "%2B+*", "%252B%2b%2a"},
    {"urlencode_nul", urlencode, "\0"s, "%00"},
    {"urlencode_empty", urlencode, "", ""},
    {"urldecode_plus_and_short_escape", urldecode, "a+b%41%4", "a bA"},
    {"urldecode_lone_percent", urldecode, "%", ""},
    {"urldecode_tail_dropped", urldecode, "ab%4", "ab"},
    {"urldecode_bad_digits_count_zero", urldecode, "%zz%4z", "\0\x40"s},
    {"urldecode_escaped_plus", urldecode, "%2B%2b", "++"},
    {"urldecode_upper_hex", urldecode, "%C3%A9", "\xc3\xa9"},
    {"percentdecode_keeps_plus", percentdecode, "a+b", "a+b"},
    {"percentdecode_escape", percentdecode, "a%20b", "a b"},
    {"hexcode_high_byte", xstd::hexcode, "\x01\xff", "01ff"},
    {"hexcode_empty", xstd::hexcode, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Text, Coding, testing::ValuesIn(coding_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Coding, DecodeBeyondInlineBufferKeepsEverything)
{
    // The text is 6001 characters long, and so is its encoded form, because the one space becomes
    // a single '+'.
    const std::string text(3000, 'x');
    EXPECT_EQ(urldecode(urlencode(text + " " + text)), text + " " + text);
}

TEST(Coding, EveryByteRoundTrips)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(urldecode(urlencode(all)), all);
    EXPECT_EQ(percentdecode(percentencode(all)), all);
    std::string hex = xstd::hexcode(all);
    xstd::dehexcode(hex);
    EXPECT_EQ(hex, all);
}

TEST(Hex, DigitsInEitherCase)
{
    const struct {
        char digit;
        // Characters that are not hex digits give 0, the same as the digit '0', so dehex alone
        // cannot report an error.
        int value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', 0}, {'\xff', 0}};
    for (const auto& d : digits)
        EXPECT_EQ(xstd::dehex(d.digit), d.value) << d.digit;
    // Every byte, against the C library's reading of it.
    for (int b = 0; b < 256; ++b) {
        const char digit[2] = {static_cast<char>(b), 0};
        // isxdigit gets b and not the char, since a negative char value is outside its domain. The
        // byte 'a' gives 10 by strtol, and 'g' gives 0.
        const int expected = std::isxdigit(b) ? static_cast<int>(std::strtol(digit, nullptr, 16)) : 0;
        EXPECT_EQ(xstd::dehex(digit[0]), expected) << b;
    }
    // The high digit comes first, and the cases may be mixed: 15 * 16 + 14 is 0xfe.
    EXPECT_EQ(xstd::pop_hexchar('F', 'e'), '\xfe');
    std::string out = "x";
    xstd::push_hexchar(out, '\x80');
    EXPECT_EQ(out, "x80");
}

TEST(Hex, DehexcodeInPlace)
{
    std::string text = "01FF";
    xstd::dehexcode(text);
    EXPECT_EQ(text, "\x01\xff");
    std::string empty;
    xstd::dehexcode(empty);
    EXPECT_EQ(empty, "");
}

TEST(Hex, OddLengthThrowsAndKeepsText)
{
    std::string text = "abc";
    try {
        xstd::dehexcode(text);
        FAIL() << "odd length accepted";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), ":Error in 'dehexcode'");
    }
    // The caller's text survives the exception unchanged.
    EXPECT_EQ(text, "abc");
}

TEST(MiniChar, SpillsPastItsInlineRoom)
{
    mini_char<128> acc;
    std::string fed;
    // 200 characters go past the 128 of the template argument, and the changing letters would show
    // a lost or swapped part.
    for (int i = 0; i < 200; ++i) {
        fed += static_cast<char>('a' + i % 26);
        acc.append(fed.back());
    }
    EXPECT_EQ(static_cast<std::string>(acc), fed);
    acc.clear();
    EXPECT_TRUE(acc.empty());
    // After a spill and a clear the buffer must start again from nothing.
    acc.append('z');
    EXPECT_EQ(static_cast<std::string>(acc), "z");
}

TEST(MiniChar, ExactlyFullStaysInline)
{
    mini_char<4> acc;
    for (char c : std::string("abcd"))
        acc.append(c);
    EXPECT_EQ(static_cast<std::string>(acc), "abcd");
    // The fifth character is the first that the four places cannot hold, and the earlier four must
    // come along.
    acc.append('e');
    EXPECT_EQ(static_cast<std::string>(acc), "abcde");
}

}  // namespace
