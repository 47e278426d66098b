/*
 * Checks the string helpers for replacing, prefix and suffix tests, splitting, joining, trimming
 * and case change. Larger sets of cases sit in tables that a loop runs through, with the input
 * streamed into the failure message. The cases centre on the edges: empty arguments, repeated
 * separators and bytes outside ASCII.
 */
#include "base/xstd-text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

TEST(ReplaceAll, Cases)
{
    // Matches are taken from the left without overlap: in "aaa" the first "aa" becomes "b" and one
    // "a" remains, giving "ba". An empty search text changes nothing and returns false.
    const struct {
        std::string text, what, with, expected;
        bool replaced;
    } cases[] = {
        {"aaa", "aa", "b", "ba", true},
        {"abc", "x", "y", "abc", false},
        {"abc", "", "y", "abc", false},
        {"aa", "a", "aa", "aaaa", true},  // inserted text is not rescanned
        {"a.b.c", ".", "", "abc", true},
        {"", "a", "b", "", false},
    };
    for (const auto& c : cases) {
        // replace_all edits its argument, so each case works on a copy and c.text stays intact for
        // the message.
        std::string text = c.text;
        EXPECT_EQ(replace_all(text, c.what, c.with), c.replaced) << c.text << " / " << c.what;
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.what;
    }
}

TEST(PrefixSuffix, Cases)
{
    EXPECT_TRUE(starts_with("abc", ""));
    EXPECT_TRUE(starts_with("abc", "ab"));
    EXPECT_FALSE(starts_with("ab", "abc"));
    EXPECT_FALSE(starts_with("abc", "b"));
    EXPECT_TRUE(ends_with("abc", ""));
    EXPECT_TRUE(ends_with("abc", "bc"));
    EXPECT_FALSE(ends_with("bc", "abc"));
    EXPECT_FALSE(ends_with("abc", "b"));
}

TEST(Split, DropsEmptyPieces)
{
    // The separators form a set of single characters: ",a;;b," is cut at both ',' and ';'. An
    // empty set leaves the text as one piece.
    const struct {
        std::string separators, text;
        strings expected;
    } cases[] = {
        {",;", ",a;;b,", {"a", "b"}},
        {",", "", {}},
        {",", ",,,", {}},
        {",", "abc", {"abc"}},
        {"", "a b", {"a b"}},
        {" \t", "\tone two\t three ", {"one", "two", "three"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xstd::split(c.separators, c.text), c.expected) << c.text;
}

TEST(Split, GetTokensAppends)
{
    strings out = {"kept"};
    // Here the text comes before the separators, the reverse of split.
    get_tokens(&out, "x/y", "/");
    EXPECT_EQ(out, (strings{"kept", "x", "y"}));
}

TEST(Join, Cases)
{
    EXPECT_EQ(xstd::join(",", {}), "");
    EXPECT_EQ(xstd::join(",", {"a"}), "a");
    // Empty pieces are kept when joining, while split drops them, so the two are not exact
    // inverses.
    EXPECT_EQ(xstd::join(", ", {"a", "", "b"}), "a, , b");
    EXPECT_EQ(join_tokens("-", {"a", "b"}), "a-b");
}

TEST(Trim, Cases)
{
    EXPECT_EQ(xstd::trim(" \t", "  a b\t"), "a b");
    EXPECT_EQ(xstd::trim(" ", "   "), "");
    EXPECT_EQ(xstd::trim(" ", ""), "");
    EXPECT_EQ(xstd::trim("", " a "), " a ");
    // Characters from the set go at both ends in whatever order, but the inner 'x' stays.
    EXPECT_EQ(xstd::trim("xy", "xyaxbyx"), "axb");
}

TEST(Case, AsciiLettersOnly)
{
    // '@', '[', '`' and '{' lie directly outside the letter ranges, so a bound off by one would
    // change them.
    const std::string mixed = "aZ09_\xe9\xc3\xa9\x80\xff@[`{";
    EXPECT_EQ(xstd::uc(mixed), "AZ09_\xe9\xc3\xa9\x80\xff@[`{");
    EXPECT_EQ(xstd::lc(mixed), "az09_\xe9\xc3\xa9\x80\xff@[`{");
    EXPECT_EQ(xstd::uc("hello World"), "HELLO WORLD");
    EXPECT_EQ(xstd::lc("hello World"), "hello world");
}

}  // namespace
