// Rendering markup as widget text and as HTML.
#include "tr/bruk_tr_render.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks how markup is rendered as widget text ("gui") or as HTML ("html"), and how shortcut marks
// are stripped. The target string already holds text before each call, so success has to replace
// it and failure has to leave it alone. The strip_shortcuts test holds an in-place edit to the
// same rule.
struct render_case {
    const char* cstring;
    const char* output;
    const char* expected;
};

void PrintTo(const render_case& c, std::ostream* os)
{
    *os << c.output << " " << c.cstring;
}

// Widget text marks a shortcut with a single ampersand, so a literal one is doubled: "Save &amp;
// Exit" gives "Save && Exit". HTML drops the shortcut mark and keeps entities escaped.
const std::vector<render_case> render_cases = {
    {"<s/>File", "gui", "&File"},
    {"Save &amp; Exit", "gui", "Save && Exit"},
    {"a<br/>b", "gui", "a\nb"},
    {"<b>bold</b>", "gui", "bold"},
    {"<font color=\"red\">x</font><!--c-->y", "gui", "xy"},
    {"a &lt; b", "gui", "a < b"},
    {"<s/>File<b>x</b>", "html", "File<b>x</b>"},
    {"a &lt; b &amp; c", "html", "a &lt; b &amp; c"},
    {"<s></s>x", "html", "x"},
    {"<a href=\"h\">t</a>", "html", "<a href=\"h\">t</a>"},
};

class RenderTable : public ::testing::TestWithParam<render_case> {};

TEST_P(RenderTable, Output)
{
    std::string out = "old";
    ASSERT_TRUE(bruk::emit_translation_output(out, GetParam().cstring, GetParam().output));
    EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(TrRender, RenderTable, ::testing::ValuesIn(render_cases));

TEST(TrRender, UnknownOutputKindFailsAndKeepsOut)
{
    // The output kind must match exactly, including case.
    for (const char* output : {"", "xml", "GUI"}) {
        std::string out = "old";
        EXPECT_FALSE(bruk::emit_translation_output(out, "text", output)) << output;
        EXPECT_EQ(out, "old");
    }
    std::string out = "old";
    EXPECT_FALSE(bruk::emit_translation_output(out, "text", nullptr));
}

TEST(TrRender, ParseFailureKeepsOut)
{
    std::string out = "old";
    // The 9000-byte tag name is what makes the parse fail.
    EXPECT_FALSE(bruk::emit_translation_output(out, "<" + std::string(9000, 'n'), "gui"));
    EXPECT_EQ(out, "old");
}

TEST(TrRender, StripShortcuts)
{
    bruk::tr_cstring cstring = "<s/>Save <b>all</b>";
    ASSERT_TRUE(bruk::strip_shortcuts(cstring));
    EXPECT_EQ(cstring, "Save <b>all</b>");
    bruk::tr_cstring too_long = "<" + std::string(9000, 'n');
    const bruk::tr_cstring before = too_long;
    EXPECT_FALSE(bruk::strip_shortcuts(too_long));
    EXPECT_EQ(too_long, before);
}

}  // namespace
