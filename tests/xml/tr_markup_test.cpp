// Raw strings: the attribute prefix, the plain-text rewrite, the whitelist.
#include "tr/bruk_tr_markup.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks how a raw translation string is split into a body and an attribute map, and what the tag
// whitelist accepts. Each row gives a raw string plus optional context and output arguments, with
// nullptr for an argument that is not given. The parameterised test makes one
// extract_cstring_from_raw call per row and compares both results. The plain tests after it cover
// the comment argument, the attribute lookups and the whitelist queries.
struct extract_case {
    const char* raw;
    const char* context;
    const char* output;
    std::string cstring;
    bruk::tr_attributes attributes;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of extract_case.
void PrintTo(const extract_case& c, std::ostream* os)
{
    *os << c.raw;
}

// Ampersands pair up from the left: in "&&&x" the first two become &amp; and the third, standing
// before x, becomes <s/>. Any prefix, even "[]", turns the rewrite off unless it sets a non-empty
// fix_gui_string. A key runs to the first '=', so "[novalue|ctx=A]" yields the key "novalue|ctx".
const std::vector<extract_case> extract_cases = {
    // the plain-text rewrite for widget text
    {"&File", nullptr, "gui", "<s/>File", {{"output", "gui"}}},
    {"Save && Exit", nullptr, "gui", "Save &amp; Exit", {{"output", "gui"}}},
    {"a < b > c", nullptr, "gui", "a &lt; b &gt; c", {{"output", "gui"}}},
    {"&&&x", nullptr, "gui", "&amp;<s/>x", {{"output", "gui"}}},
    {"&&&&", nullptr, "gui", "&amp;&amp;", {{"output", "gui"}}},
    // markup is left alone
    {"<b>&bold</b>", nullptr, "gui", "<b>&bold</b>", {{"output", "gui"}}},
    {"<i>&x</i>", nullptr, "gui", "<i>&x</i>", {{"output", "gui"}}},
    {"<p>&x</p>", nullptr, "gui", "<p>&x</p>", {{"output", "gui"}}},
    {"<?xml?>&x", nullptr, "gui", "<?xml?>&x", {{"output", "gui"}}},
    {"&File", nullptr, "html", "&File", {{"output", "html"}}},
    {"&File", nullptr, nullptr, "&File", {}},
    // the prefix
    {"[]&File", nullptr, "gui", "&File", {{"output", "gui"}}},
    {"[ctx=A|ctx=B]x", nullptr, nullptr, "x", {{"ctx", "A :: B"}}},
    {"[ctx=A]x", "B", nullptr, "x", {{"ctx", "A"}}},
    {"[]x", "B", nullptr, "x", {{"ctx", "B"}}},
    {"[ctx=]x", "B", nullptr, "x", {{"ctx", "B"}}},
    {"[novalue|ctx=A]x", nullptr, nullptr, "x", {{"novalue|ctx", "A"}}},
    {"[ctx=A|novalue]x", nullptr, nullptr, "x", {{"ctx", "A"}}},
    {"[=v]x", nullptr, nullptr, "x", {{"", "v"}}},
    {"[a=b=c]x", nullptr, nullptr, "x", {{"a", "b=c"}}},
    {"[output=html]&x", nullptr, "gui", "&x", {{"output", "html"}}},
    {"[fix_gui_string=1]&File", nullptr, "gui", "<s/>File", {{"output", "gui"}, {"fix_gui_string", "1"}}},
    {"[fix_gui_string=1|output=gui]&F", nullptr, nullptr, "<s/>F", {{"output", "gui"}, {"fix_gui_string", "1"}}},
    {"[fix_gui_string=1]&File", nullptr, "html", "&File", {{"output", "html"}, {"fix_gui_string", "1"}}},
    {"[fix_gui_string=]&File", nullptr, "gui", "&File", {{"output", "gui"}, {"fix_gui_string", ""}}},
    {"[alias=x]y]z", nullptr, nullptr, "y]z", {{"alias", "x"}}},
    {"[abc", nullptr, nullptr, "[abc", {}},
    {"x[a=b]", nullptr, nullptr, "x[a=b]", {}},
    {"", nullptr, "gui", "", {{"output", "gui"}}},
};

class ExtractTable : public ::testing::TestWithParam<extract_case> {};

TEST_P(ExtractTable, BodyAndAttributes)
{
    const extract_case& c = GetParam();
    bruk::tr_cstring cstring;
    bruk::tr_attributes attributes;
    bruk::extract_cstring_from_raw(c.raw, cstring, attributes, c.context, nullptr, c.output);
    EXPECT_EQ(cstring, c.cstring);
    // Comparing whole maps makes an unexpected extra key fail just as a missing one does.
    EXPECT_EQ(attributes, c.attributes);
}

INSTANTIATE_TEST_SUITE_P(TrMarkup, ExtractTable, ::testing::ValuesIn(extract_cases));

TEST(TrMarkup, CommentArgumentAndQueries)
{
    bruk::tr_cstring cstring;
    bruk::tr_attributes attributes;
    // The prefix wins over the argument for the comment, while context and output, absent from the
    // prefix, come from the arguments.
    bruk::extract_cstring_from_raw("[comment=mine]x", cstring, attributes, "C", "theirs", "html");
    EXPECT_EQ(attributes.at("comment"), "mine");
    EXPECT_EQ(bruk::cstring_context(attributes), "C");
    EXPECT_EQ(bruk::cstring_output(attributes), "html");
    EXPECT_EQ(bruk::cstring_output({}), "");
    EXPECT_EQ(bruk::cstring_context({}), "");
}

TEST(TrWhitelist, TagsChildrenAttributesAndPlainText)
{
    for (const char* tag : {"s", "b", "i", "strong", "em", "br", "font"})
        EXPECT_TRUE(bruk::valid_translate_tag(tag)) << tag;
    // Matching is case-sensitive, hence "B" fails although "b" passes.
    for (const char* tag : {"u", "a", "p", "B", "value", "content", ""})
        EXPECT_FALSE(bruk::valid_translate_tag(tag)) << tag;
    EXPECT_FALSE(bruk::valid_translate_children("s"));
    EXPECT_FALSE(bruk::valid_translate_children("br"));
    EXPECT_TRUE(bruk::valid_translate_children("b"));
    // An unlisted tag also gets true here, so this query cannot stand in for valid_translate_tag.
    EXPECT_TRUE(bruk::valid_translate_children("unlisted"));
    EXPECT_TRUE(bruk::valid_translate_attr("font", "color"));
    EXPECT_FALSE(bruk::valid_translate_attr("font", "size"));
    EXPECT_FALSE(bruk::valid_translate_attr("b", "color"));
    // A line break turns into a space so that the words on either side do not run together.
    EXPECT_EQ(bruk::strip_to_text("br"), " ");
    EXPECT_EQ(bruk::strip_to_text("b"), "");
}

}  // namespace
