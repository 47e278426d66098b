// Verifying and applying translations, and the fallback rendering.
#include "tr/bruk_tr_apply.h"

#include "event_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

using messages = std::vector<std::string>;

// Several cases expect this message, and it is compared as a whole, so it has to match the wording
// in the verifier to the letter.
const char* const shortcut_message =
    "Shortcut '<s/>' must be in front of a letter (note: shortcuts are recommended but not obligatory)";

// An empty expected list means that the translation must be accepted.
struct verify_case {
    const char* label;
    const char* source;
    const char* translation;
    messages expected;
};

void PrintTo(const verify_case& c, std::ostream* os)
{
    *os << c.label;
}

// Missing names are reported in ascending order, whatever their order in the source. In "all
// margin" the whole text is white space, so a difference of one blank counts on both sides. Each
// shortcut is judged by what directly follows it: in "<s/><s/>a" only the first one is wrong, in
// "<s/><s/>" both are.
const std::vector<verify_case> verify_cases = {
    {"identical", "a <value name=\"v\"/> <content name=\"c\">x</content>",
     "b <value name=\"v\"/> <content name=\"c\">y</content>", {}},
    {"shortcut before a letter", "x", "<s/>x", {}},
    {"missing value", "a <value name=\"v\"/>", "a", {"Value element 'v' is missing"}},
    {"unknown value", "a", "a <value name=\"v\"/>", {"Unknown value element 'v'"}},
    {"unknown content", "a", "<content name=\"c\">a</content>", {"Unknown content element 'c'"}},
    {"missing content", "<content name=\"c\">a</content>", "a", {"Content element 'c' is missing"}},
    {"names in ascending order", "<value name=\"b\"/><value name=\"a\"/>", "x",
     {"Value element 'a' is missing", "Value element 'b' is missing"}},
    {"left margin", "a", " a", {"White-space does not match on the left side"}},
    {"right margin", "a", "a\t", {"White-space does not match on the right side"}},
    {"both margins", "a", " a ",
     {"White-space does not match on the left side", "White-space does not match on the right side"}},
    {"all margin", "  ", "   ",
     {"White-space does not match on the left side", "White-space does not match on the right side"}},
    {"invalid element", "a", "<u>a</u>", {"Invalid element <u>"}},
    {"invalid attribute", "a", "<b size=\"3\">a</b>", {"Invalid attribute 'size' in <b size=\"3\">"}},
    {"whitelisted attribute", "a", "<font color=\"red\">a</font>", {}},
    {"value with another attribute", "<value name=\"v\"/>", "<value name=\"v\" x=\"1\"/>",
     {"Element <value> can only have attribute 'name'"}},
    {"value with content", "<value name=\"v\"/>", "<value name=\"v\">x</value>", {"Element <value> cannot have content"}},
    {"br with content", "a", "<br>a</br>", {"Element <br> cannot have content"}},
    {"shortcut at the end", "a", "a<s/>", {shortcut_message}},
    {"shortcut before a blank", "a", "<s/> a", {shortcut_message}},
    {"shortcut before an element", "a", "<s/><b>a</b>", {shortcut_message}},
    {"two shortcuts in a row", "a", "<s/><s/>a", {shortcut_message}},
    {"two shortcuts, second at the end", "a", "<s/><s/>", {shortcut_message, shortcut_message}},
};

class VerifyTable : public ::testing::TestWithParam<verify_case> {};

TEST_P(VerifyTable, Messages)
{
    const verify_case& c = GetParam();
    messages errors;
    // The result must be true exactly when there are no messages.
    EXPECT_EQ(bruk::verify_tdestination(c.source, c.translation, &errors), c.expected.empty());
    EXPECT_EQ(errors, c.expected);
    // The error list is optional, and leaving it out must not change the verdict.
    EXPECT_EQ(bruk::verify_tdestination(c.source, c.translation, nullptr), c.expected.empty());
}

INSTANTIATE_TEST_SUITE_P(TrVerify, VerifyTable, ::testing::ValuesIn(verify_cases), [](const auto& p) { return xmltest::test_label(p.param.label); });

TEST(TrVerify, UnparsableTranslation)
{
    messages errors;
    // The 9000-byte element name is over the parser's limit of 8192. Merely unfinished input would
    // not do, since the parser accepts that.
    EXPECT_FALSE(bruk::verify_tdestination("a", "<" + std::string(9000, 'n'), &errors));
    EXPECT_EQ(errors, messages{"Cannot parse dest"});
    // Emptied so that the next comparison sees only the message of the second call.
    errors.clear();
    EXPECT_FALSE(bruk::verify_tdestination("<" + std::string(9000, 'n'), "<", &errors));
    EXPECT_EQ(errors, messages{"Cannot parse src"});
}

TEST(TrTranslate, PutsBackTheFixedParts)
{
    // _T names a fixed part, which the translator places as a value element. _TC names an element
    // whose content is translated and which appears as a content element. The translation may put
    // them in another order.
    bruk::tr_cstring cstring =
        "User <_arg _T=\"who\">%1</_arg> opened <a _TC=\"link\" href=\"h\">the <b>page</b></a> "
        "<a _T=\"site\" href=\"s\">site</a>.";
    const bruk::tr_for_translator translation =
        "<content name=\"link\">Die Seite</content> hat <value name=\"who\"/> geöffnet <value name=\"site\"/>.";
    messages errors;
    ASSERT_TRUE(bruk::translate_cstring(cstring, translation, &errors));
    EXPECT_TRUE(errors.empty());
    // The link keeps its own tag and href but loses the <b> inside it, because its content is
    // replaced as a whole. _T and _TC do not appear in the result, and the _arg tags are gone,
    // leaving the bare %1.
    EXPECT_EQ(cstring, "<a href=\"h\">Die Seite</a> hat %1 geöffnet <a href=\"s\">site</a>.");
}

// A value put back as the first content of an element follows the element's
// start tag, whole.
TEST(TrTranslate, ValueFirstInsideAnElement)
{
    const struct {
        const char* translation;
        const char* expected;
    } cases[] = {
        {"<b><value name=\"who\"/></b>", "<b>%1</b>"},
        {"<b><value name=\"who\"/> x</b>", "<b>%1 x</b>"},
        {"<i><b><value name=\"who\"/></b>.</i>", "<i><b>%1</b>.</i>"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because a successful call overwrites it with the result.
        bruk::tr_cstring cstring = "<_arg _T=\"who\">%1</_arg>";
        ASSERT_TRUE(bruk::translate_cstring(cstring, c.translation, nullptr)) << c.translation;
        EXPECT_EQ(cstring, c.expected) << c.translation;
    }
}

TEST(TrTranslate, ContentArgLosesItsTags)
{
    // Unlike the <a> element in the test above, _arg only marks a place, so its tags vanish even
    // when the content is translated.
    bruk::tr_cstring cstring = "<_arg _TC=\"c\">x</_arg>";
    ASSERT_TRUE(bruk::translate_cstring(cstring, "<content name=\"c\">y</content>", nullptr));
    EXPECT_EQ(cstring, "y");
}

TEST(TrTranslate, ReportsAnInvalidSource)
{
    // <u> is not a permitted element. The source is checked too, and its message quotes the whole
    // text so that the faulty entry can be found.
    bruk::tr_cstring cstring = "<u>x</u>";
    messages errors;
    EXPECT_FALSE(bruk::translate_cstring(cstring, "x", &errors));
    EXPECT_EQ(errors, messages{"Invalid translation source: <u>x</u>"});
}

TEST(TrTranslate, ReportsAMisfitTranslation)
{
    bruk::tr_cstring cstring = "a <_arg _T=\"v\">%1</_arg>";
    messages errors;
    EXPECT_FALSE(bruk::translate_cstring(cstring, "b", &errors));
    EXPECT_EQ(errors, messages{"Value element 'v' is missing"});
    // A refused translation leaves the source as it was, markers included, so the caller can still
    // render it with null_translation.
    EXPECT_EQ(cstring, "a <_arg _T=\"v\">%1</_arg>");
}

// expected is not used when ok is false: the text must then still equal raw.
struct fallback_case {
    const char* label;
    const char* raw;
    const char* output;
    bool strip;
    bool ok;
    const char* expected;
};

void PrintTo(const fallback_case& c, std::ostream* os)
{
    *os << c.label;
}

// Without a leading "[]", "&" marks a shortcut and "&&" is a literal ampersand. After "[]" the
// text is markup, where <s/> marks the shortcut and a stray "&" is literal, so it is written "&&"
// for widgets and "&amp;" for HTML. White space is collapsed separately in each stretch between
// tags: "b " followed by " c " keeps both blanks, giving "b  c". An "[output=html]" prefix
// overrides the output the caller asks for.
const std::vector<fallback_case> fallback_cases = {
    {"widget shortcut", "Hello &World", "gui", false, true, "Hello &World"},
    {"literal ampersand", "Save && Exit", "gui", false, true, "Save && Exit"},
    {"stripped html", "[]Hello <s/>World", "html", true, true, "Hello World"},
    {"html drops the marker anyway", "[]Hello <s/>World", "html", false, true, "Hello World"},
    {"stray ampersand", "[]Tom & Jerry", "gui", false, true, "Tom && Jerry"},
    {"stray ampersand html", "[]Tom & Jerry", "html", false, true, "Tom &amp; Jerry"},
    {"argument", "[]User <_arg _T=\"who\">%1</_arg> left.", "gui", false, true, "User %1 left."},
    {"link in gui", "[]See <a _TC=\"link\" href=\"http://h/\">this</a>.", "gui", false, true, "See this."},
    {"link in html", "[]See <a _TC=\"link\" href=\"http://h/\">this</a>.", "html", false, true,
     "See <a href=\"http://h/\">this</a>."},
    {"white space collapsed", "[]  a \n  b <b> c </b>  d  ", "gui", false, true, "a b  c  d"},
    {"value content unchanged", "[]x<_arg _T=\"v\">  %1 \n </_arg>", "gui", false, true, "x  %1 \n "},
    {"line break", "[]a<br/>b", "gui", false, true, "a\nb"},
    {"own output kind wins", "[output=html]<i>x</i>", "gui", false, true, "<i>x</i>"},
    {"unknown output kind", "[output=pdf]x", "gui", false, false, ""},
    {"shortcut at the end", "Hello &", "gui", false, false, ""},
    {"shortcut before a blank", "[]<s/> x", "gui", false, false, ""},
    {"shortcut before an element", "[]<s/><b>x</b>", "gui", false, false, ""},
    {"tag outside the whitelist", "[]<u>x</u>", "gui", false, false, ""},
};

class FallbackTable : public ::testing::TestWithParam<fallback_case> {};

TEST_P(FallbackTable, NullTranslation)
{
    const fallback_case& c = GetParam();
    std::string text = c.raw;
    EXPECT_EQ(bruk::null_translation(text, c.output, c.strip), c.ok);
    // text is both input and output. On failure it must keep the raw form, not a half-rendered
    // one.
    EXPECT_EQ(text, c.ok ? c.expected : c.raw);
}

INSTANTIATE_TEST_SUITE_P(TrFallback, FallbackTable, ::testing::ValuesIn(fallback_cases), [](const auto& p) { return xmltest::test_label(p.param.label); });

TEST(TrFallback, CstringForm)
{
    // In this form the source comes as a separate argument and text only receives the result, so
    // the old content must be replaced.
    std::string text = "old";
    EXPECT_TRUE(bruk::null_translation(text, bruk::tr_cstring("<s/>Open"), "gui", false));
    EXPECT_EQ(text, "&Open");
    // "other" is no known output kind. The call fails and text keeps the result of the earlier
    // call.
    EXPECT_FALSE(bruk::null_translation(text, bruk::tr_cstring("<s/>Open"), "other", false));
    EXPECT_EQ(text, "&Open");
}

}  // namespace
