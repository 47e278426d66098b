// Conversion of cstring markup to tsource: layout check, value and content
// elements, the whitelist, white-space clean-up and the strip option.
#include "tr/bruk_tr_tsource.h"

#include "event_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the conversion of cstring markup to the tsource form given to translators, and the
// separate strip and white-space steps behind it. Elements with _T become empty value elements,
// those with _TC become content elements that keep their text, and other tags must pass the
// whitelist. The table drives the full conversion, while later tests call the in-place functions
// directly and look at their options and failure behaviour.
struct convert_case {
    const char* label;
    const char* cstring;
    bool ok;
    const char* tsource;
};

void PrintTo(const convert_case& c, std::ostream* os)
{
    *os << c.label;
}

// A name may repeat when its elements are identical: two _T="n" elements both holding %1 convert,
// but %1 and %2 under the same name are refused. The refused rows leave tsource empty only as a
// filler, since it is not compared.
const std::vector<convert_case> convert_cases = {
    {"plain text", "Hello", true, "Hello"},
    {"value element loses its content", "User <_arg _T=\"user name\">%1</_arg> joined", true,
     "User <value name=\"user name\"/> joined"},
    {"value element with markup inside", "<a _T=\"link\" href=\"x\">go <b>now</b></a>", true, "<value name=\"link\"/>"},
    {"content element keeps its text", "<a _TC=\"link\" href=\"x\">click here</a>", true,
     "<content name=\"link\">click here</content>"},
    {"whitelisted markup", "<s/>Save <b>all</b><br/><font color=\"red\">x</font>", true,
     "<s/>Save <b>all</b><br/><font color=\"red\">x</font>"},
    {"empty written with end tag", "a<br></br>b", true, "a<br/>b"},
    {"same value twice when identical", "<_arg _T=\"n\">%1</_arg>+<_arg _T=\"n\">%1</_arg>", true,
     "<value name=\"n\"/>+<value name=\"n\"/>"},
    {"white space collapsed", " a \n  b ", true, "a b"},
    {"white space beside inner tags stays", "  a <b> x </b> c  ", true, "a <b> x </b> c"},
    {"entities survive", "a &amp; b &lt; c", true, "a &amp; b &lt; c"},
    {"comments vanish", "a<!-- note -->b", true, "ab"},
    // refused
    {"arg without name", "<_arg>%1</_arg>", false, ""},
    {"value with empty name", "<_arg _T=\"\">%1</_arg>", false, ""},
    {"content with empty name", "<a _TC=\"\">x</a>", false, ""},
    {"both value and content", "<a _T=\"x\" _TC=\"y\">z</a>", false, ""},
    {"tag outside the whitelist", "<u>x</u>", false, ""},
    {"attribute outside the whitelist", "<font size=\"3\">x</font>", false, ""},
    {"content inside br", "<br>x</br>", false, ""},
    {"content inside s", "<s>x</s>", false, ""},
    {"content element inside value element", "<_arg _T=\"v\"><a _TC=\"c\">x</a></_arg>", false, ""},
    {"value element inside value element", "<_arg _T=\"v\"><_arg _T=\"w\">x</_arg></_arg>", false, ""},
    {"same value name, different content", "<_arg _T=\"n\">%1</_arg><_arg _T=\"n\">%2</_arg>", false, ""},
    {"same content name, different tag", "<a _TC=\"n\">x</a><b _TC=\"n\">x</b>", false, ""},
};

class ConvertTable : public ::testing::TestWithParam<convert_case> {};

TEST_P(ConvertTable, ToForTranslator)
{
    const convert_case& c = GetParam();
    bruk::tr_for_translator tsource;
    // ASSERT ends the row on a wrong verdict, so the text is compared only after an expected
    // success.
    ASSERT_EQ(bruk::cstring_to_for_translator(tsource, c.cstring), c.ok);
    if (c.ok) {
        EXPECT_EQ(tsource, c.tsource);
    }
}

// gtest needs test names that are unique and free of spaces, so the labels pass through test_label
// and should stay distinct.
INSTANTIATE_TEST_SUITE_P(TrTsource, ConvertTable, ::testing::ValuesIn(convert_cases), [](const auto& p) { return xmltest::test_label(p.param.label); });

TEST(TrTsource, FailureLeavesTheTextUnchanged)
{
    std::string text = "<u>x</u>";
    // The second argument turns on stripping and the third the white-space clean-up.
    EXPECT_FALSE(bruk::cstring_to_tsource_(text, false, true));
    EXPECT_EQ(text, "<u>x</u>");
    std::string long_name = "<" + std::string(9000, 'n') + ">";
    const std::string before = long_name;
    EXPECT_FALSE(bruk::cstring_to_tsource_(long_name, false, false));
    EXPECT_EQ(long_name, before);
}

TEST(TrTsource, WithoutCleanUpWhiteSpaceStays)
{
    std::string text = " a \n b ";
    ASSERT_TRUE(bruk::cstring_to_tsource_(text, false, false));
    EXPECT_EQ(text, " a \n b ");
}

TEST(TrTsource, StripReducesToPlainText)
{
    std::string text = "<s/>Save <b>all</b><br/>of <_arg _T=\"n\">%1</_arg><a _TC=\"c\" href=\"h\">x</a>";
    ASSERT_TRUE(bruk::cstring_to_tsource_(text, true, true));
    // The shortcut becomes a leading "_s_ ", <b> goes but its text stays, and <br/> turns into the
    // space before "of". Value and content elements survive stripping, though the content element
    // loses its href.
    EXPECT_EQ(text, "_s_ Save all of <value name=\"n\"/><content name=\"c\">x</content>");
}

TEST(TrTsource, StripMarksOnlyTheFirstShortcut)
{
    std::string text = "a<s/>b<s/>c";
    ASSERT_TRUE(bruk::strip_tstring_(text));
    // The mark goes to the front wherever the shortcut stood, and the second <s/> disappears
    // without a mark of its own.
    EXPECT_EQ(text, "_s_ abc");
}

struct clean_case {
    const char* input;
    const char* expected;
};

void PrintTo(const clean_case& c, std::ostream* os)
{
    *os << c.input;
}

// A run of white space shrinks to one space and is removed at either end of the text. Beside a tag
// one space stays, because it separates words: "  x  <b/>" gives "x <b/>".
const std::vector<clean_case> clean_cases = {
    {" a \n  b ", "a b"},
    {"\t\r\na\t\tb\r\n", "a b"},
    {"  a <b> x </b> c  ", "a <b> x </b> c"},
    {"   ", ""},
    {"<b/>  x  ", "<b/> x"},
    {"  x  <b/>", "x <b/>"},
};

class CleanTable : public ::testing::TestWithParam<clean_case> {};

TEST_P(CleanTable, WhiteSpace)
{
    std::string text = GetParam().input;
    ASSERT_TRUE(bruk::clean_ws_tstring_(text));
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(TrTsource, CleanTable, ::testing::ValuesIn(clean_cases));

TEST(TrLayoutCheck, ValueInsideContentIsAllowed)
{
    bruk::cstring_check_layout_sax layout;
    // Parsing and layout are separate verdicts: the parse must succeed first, then check() reports
    // on the nesting. The reverse nesting, content inside value, is among the refused rows above.
    ASSERT_TRUE(bruk::xml_sax_parser::parse_memory(&layout, "<a _TC=\"c\">see <_arg _T=\"v\">%1</_arg></a>"));
    EXPECT_TRUE(layout.check());
}

}  // namespace
