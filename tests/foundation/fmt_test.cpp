/*
 * Checks the text helpers: placeholder formatting, numbers in a given base, dollar references, and
 * conversion of values to and from text. The two larger groups are table-driven, so a new case is
 * one more row with its input and expected text.
 */
#include "base/bruk_fmt.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct fmt_case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
};

class FmtCases : public ::testing::TestWithParam<fmt_case> {};

TEST_P(FmtCases, Composes)
{
    const fmt_case& c = GetParam();
    bruk::fmt f(c.format);
    // Placeholders count from 1 in the order of the add calls, so the first argument fills %1%.
    for (const auto& a : c.args)
        f.add(a);
    EXPECT_EQ(f.str(), c.expected);
}

// A placeholder is digits between two percent signs. "%d", "%12x" and a lone trailing % are copied
// unchanged, and "%%" gives one percent sign. A number with no matching argument, be it %2% with
// one value, %0% or one too long for an integer, gives empty text, while surplus arguments are
// ignored.
INSTANTIATE_TEST_SUITE_P(Placeholders, FmtCases, ::testing::Values(
    fmt_case{"a%1%b%2%c", {"x", "y"}, "axbyc"},
    fmt_case{"%2% %1%", {"a", "b"}, "b a"},
    fmt_case{"%1%%1%", {"x"}, "xx"},
    fmt_case{"100%%", {}, "100%"},
    fmt_case{"%d", {"x"}, "%d"},
    fmt_case{"trailing %", {}, "trailing %"},
    fmt_case{"open %12", {"x"}, "open %12"},
    fmt_case{"%12x", {"x"}, "%12x"},
    fmt_case{"%1% and %2%", {"only"}, "only and "},
    fmt_case{"%1%-%2%", {"a", "b", "c"}, "a-b"},
    fmt_case{"zero %0%!", {"a"}, "zero !"},
    fmt_case{"", {"a"}, ""},
    fmt_case{"%99999999999999999999%x", {"a"}, "x"}));

TEST(Fmt, AddArgAppliesFillAndWidth)
{
    bruk::fmt f("[%1%]");
    // Width 4 with fill '0' pads 7 on the left to 0007.
    f._add_arg(7, '0', 4);
    EXPECT_EQ(f.str(), "[0007]");
}

TEST(Fmt, PercentOperatorAddsInOrder)
{
    bruk::fmt f("%1%:%2%");
    f % std::string("host") % std::string("443");
    EXPECT_EQ(f.str(), "host:443");
}

struct fnum_case {
    int value, base;
    char fill;
    unsigned width;
    const char* expected;
};

class FnumCases : public ::testing::TestWithParam<fnum_case> {};

TEST_P(FnumCases, Formats)
{
    const fnum_case& c = GetParam();
    EXPECT_EQ(bruk::fnum(c.value, c.base, c.fill, c.width), c.expected);
}

// Padding goes in front of the whole text, sign included, so -5 at width 4 becomes 00-5. Base 3
// gives the same text as base 10, and a width below the text's length cuts nothing off.
INSTANTIATE_TEST_SUITE_P(Bases, FnumCases, ::testing::Values(
    fnum_case{255, 16, '0', 4, "00ff"},
    fnum_case{-5, 10, '0', 4, "00-5"},
    fnum_case{8, 8, ' ', 0, "10"},
    fnum_case{42, 3, '0', 0, "42"},
    fnum_case{123456, 10, '0', 2, "123456"}));

TEST(Format, ExpandsDollarReferences)
{
    // No values are supplied, so a closed reference such as $1$ expands to nothing. "$$" gives one
    // dollar sign, and a $ without a partner vanishes while the text behind it stays.
    const std::map<std::string, std::string> cases = {
        {"a$$b", "a$b"}, {"cost $5", "cost 5"}, {"$1$", ""}, {"Wrong size $1$", "Wrong size "}, {"plain", "plain"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(xstd::format(in).get(false), out) << in;
}

TEST(Stringify, WritesValuesInOrder)
{
    EXPECT_EQ(bruk::stringify("port ", 443, ' ', 'x', std::string("!")), "port 443 x!");
}

TEST(Destringify, ReadsLeadingNumberOrZero)
{
    EXPECT_EQ(bruk::destringify<int>("42abc"), 42);
    EXPECT_EQ(bruk::destringify<int>("abc"), 0);
    // This value does not fit in 32 bits, so it shows that the full width of the target type is
    // read.
    EXPECT_EQ(bruk::destringify<long long>("-9000000000"), -9000000000LL);
    EXPECT_EQ(bruk::destringify<unsigned short>(""), 0);
}

TEST(Take, ReturnsStoredOrEmptyWithoutInserting)
{
    const std::map<std::string, std::string> m = {{"a", "1"}};
    EXPECT_EQ(xstd::take(m, "a"), "1");
    EXPECT_EQ(xstd::take(m, "b"), "");
    EXPECT_EQ(m.size(), 1u);
}

}  // namespace
