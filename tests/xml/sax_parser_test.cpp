// The parser's event streams: entities, text pieces, tags, attributes,
// comments, declarations, the size limits and feeding in pieces.
#include "event_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

using xmltest::event_log;
using events = std::vector<std::string>;

// The expected strings use the format of event_log, with a prefix such as "text " or "attr " and
// then the raw bytes.
struct parse_case {
    const char* label;
    std::string input;
    events expected;
};

// Makes GoogleTest show the label for a failing case instead of a dump of the structure's bytes.
void PrintTo(const parse_case& c, std::ostream* os)
{
    *os << c.label;
}

const std::vector<parse_case> parse_cases = {
    // entities
    {"named entities", "a&lt;b&amp;c&gt;&quot;&apos;", {"text a<b&c>\"'"}},
    {"decimal reference", "&#65;", {"text A"}},
    {"hex reference", "&#x263a;", {"text \xE2\x98\xBA"}},
    {"hex reference upper digits", "&#x263A;", {"text \xE2\x98\xBA"}},
    {"four-byte reference", "&#128512;", {"text \xF0\x9F\x98\x80"}},
    {"highest code point", "&#x10FFFF;", {"text \xF4\x8F\xBF\xBF"}},
    {"two-byte reference", "&#233;", {"text \xC3\xA9"}},
    {"unknown entity dropped", "a&nbsp;b", {"text ab"}},
    {"names compare exactly", "a&LT;b", {"text ab"}},
    {"empty entity", "a&;b", {"text ab"}},
    {"non-hex digit counts as zero", "&#x4g;", {"text @"}},
    {"upper X reads as decimal", "&#X41;", {"text \xE0\xBF\x89"}},
    {"reference to zero", "a&#0;b", {"text a\xEF\xBF\xBD" "b"}},
    {"empty hex reference", "&#x;", {"text \xEF\xBF\xBD"}},
    {"surrogate reference", "&#xD800;", {"text \xEF\xBF\xBD"}},
    {"reference past Unicode", "&#x110000;", {"text \xEF\xBF\xBD"}},
    {"decimal overflow", "&#99999999999;", {"text \xEF\xBF\xBD"}},
    {"thirty-byte name swallowed", "x&" + std::string(30, 'n') + ";y", {"text xy"}},
    {"ampersand within thirty bytes of a semicolon", "Tom & Jerry; x", {"text Tom  x"}},
    // input ending inside an entity keeps its text
    {"ends inside entity", "Tom & Jerry", {"text Tom & Jerry"}},
    {"ends after ampersand", "a&", {"text a&"}},
    {"ends after ampersand after earlier entity", "&lt;&", {"text <&"}},
    // text and line ends
    {"CR LF at finish", "a\r\nb", {"text a\nb"}},
    {"lone CR", "a\rb<x/>", {"text a\nb", "begin x", "end_empty"}},
    {"reference to CR is normalised", "a&#13;b", {"text a\nb"}},
    // elements
    {"element with attribute and text", "<a b=\"1\">x</a>",
     {"begin a", "attr b=1", "children", "text x", "end a"}},
    {"empty element", "<a/>", {"begin a", "end_empty"}},
    {"empty element with blank", "<a />", {"begin a", "end_empty"}},
    {"end tag right after start tag", "<a b=\"1\"></a>", {"begin a", "attr b=1", "end_empty"}},
    {"blank inside end tag", "<a>x</a >", {"begin a", "children", "text x", "end a"}},
    {"end tag names are not checked", "<a>x</b>", {"begin a", "children", "text x", "end b"}},
    {"child element", "<a><b/></a>", {"begin a", "children", "begin b", "end_empty", "end a"}},
    {"name may start with white space", "< a/>", {"begin  a", "end_empty"}},
    // attributes
    {"attributes in order", "<a x=\"1\"  y = \"2\"/>", {"begin a", "attr x=1", "attr y=2", "end_empty"}},
    {"entities in value", "<a v=\"a&lt;b&quot;\"/>", {"begin a", "attr v=a<b\"", "end_empty"}},
    {"line ends and tabs in value", "<a v=\"1\n2\t3\r\n4\r5\"/>", {"begin a", "attr v=1 2 3 4 5", "end_empty"}},
    {"reference to LF in value", "<a v=\"1&#10;2\"/>", {"begin a", "attr v=1 2", "end_empty"}},
    {"valueless attribute swallows the next", "<a b c=\"1\"/>", {"begin a", "attr b=1", "end_empty"}},
    {"single quotes are not values", "<a b='1' c=\"2\"/>", {"begin a", "attr b=2", "end_empty"}},
    {"empty value", "<a b=\"\"/>", {"begin a", "attr b=", "end_empty"}},
    // comments, declarations, processing instructions
    {"comment", "<!-- c\r\nd -->", {"comment  c\nd "}},
    {"empty comment", "<!---->", {"comment "}},
    {"single dashes stay in a comment", "<!--a-b-->", {"comment a-b"}},
    {"white space after comment is text", "<!--c--> x", {"comment c", "text  x"}},
    {"white space after end tag is text", "<a>b</a> ", {"begin a", "children", "text b", "end a", "text  "}},
    {"declaration and its white space vanish", "<?xml version=\"1.0\"?>\n <a/>", {"begin a", "end_empty"}},
    {"question marks inside instruction", "<?p a?" "?b?" "?>x", {"text x"}},
    {"doctype vanishes", "<!DOCTYPE a>\n<a/>", {"begin a", "end_empty"}},
    // input ending elsewhere delivers nothing more
    {"ends inside a tag", "x<a b=\"1", {"text x", "begin a"}},
    {"ends inside a comment", "<!-- c", {}},
    {"ends inside a value entity", "<a b=\"&lt", {"begin a"}},
};

class ParseTable : public ::testing::TestWithParam<parse_case> {};

TEST_P(ParseTable, WholeInput)
{
    event_log log;
    // The result is true for the truncated inputs as well: input that stops inside a tag, a
    // comment or a value is no failure, it just yields no further events.
    EXPECT_TRUE(bruk::xml_sax_parser::parse_memory(&log, GetParam().input));
    EXPECT_EQ(log.events, GetParam().expected);
}

// Where the input is cut must not change the events.
TEST_P(ParseTable, ByteByByte)
{
    event_log log;
    bruk::xml_sax_parser parser;
    for (const char c : GetParam().input)
        ASSERT_TRUE(parser.push(&log, &c, 1));
    // Only finish tells the parser that the input is over. Text at the end, such as the open
    // entity in "Tom & Jerry", has to be held until then, because another byte could still change
    // its meaning.
    EXPECT_TRUE(parser.finish(&log));
    EXPECT_EQ(log.events, GetParam().expected);
}

// The label becomes part of the test name, which may hold only letters, digits and underscores and
// must be unique. Two labels that differ just in punctuation or blanks would collide.
INSTANTIATE_TEST_SUITE_P(XmlSax, ParseTable, ::testing::ValuesIn(parse_cases),
                         [](const auto& p) { return xmltest::test_label(p.param.label); });

// ---- text pieces

std::vector<size_t> piece_sizes(const event_log& log)
{
    std::vector<size_t> sizes;
    for (const std::string& e : log.events) {
        EXPECT_EQ(e.rfind("text ", 0), 0u) << e;
        // Takes off the five bytes of "text ", which leaves the size of the piece in bytes.
        sizes.push_back(e.size() - 5);
    }
    return sizes;
}

TEST(XmlSaxPieces, LongTextArrivesInPiecesOf1024)
{
    event_log log;
    ASSERT_TRUE(bruk::xml_sax_parser::parse_memory(&log, std::string(3000, 'a')));
    // 3000 bytes split into 1024 + 1024 + 952: a full piece is sent without waiting for the text
    // to end, and the rest comes at the finish.
    EXPECT_EQ(piece_sizes(log), (std::vector<size_t>{1024, 1024, 952}));
}

TEST(XmlSaxPieces, CrAtThePieceEndIsHeldBack)
{
    // The CR is byte 1024 and would close the first piece. Sent there, it would become a line feed
    // of its own and the LF after it a second one. The first piece therefore stops at 1023 bytes
    // and the pair opens the next one as a single line feed.
    std::string text(1023, 'a');
    text += "\r\n";
    text += std::string(10, 'b');
    event_log log;
    ASSERT_TRUE(bruk::xml_sax_parser::parse_memory(&log, text));
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], "text " + std::string(1023, 'a'));
    EXPECT_EQ(log.events[1], "text \n" + std::string(10, 'b'));
}

TEST(XmlSaxPieces, PiecesConcatenateToTheText)
{
    std::string text;
    // The running number makes a lost, doubled or swapped piece visible. The decoded text has 500
    // * 8 + 1390 digits = 5390 bytes, so it spans several pieces, with entities and line ends
    // falling at varying distances from the cuts.
    for (int i = 0; i < 500; ++i)
        text += "line &amp; \r\n" + std::to_string(i);
    event_log log;
    ASSERT_TRUE(bruk::xml_sax_parser::parse_memory(&log, "<a>" + text + "</a>"));
    std::string joined;
    for (const std::string& e : log.events)
        if (e.rfind("text ", 0) == 0)
            joined += e.substr(5);
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "line & \n" + std::to_string(i);
    EXPECT_EQ(joined, expected);
}

// ---- limits

struct limit_case {
    // The input is prefix, then filler repeated, then suffix. limit counts only the filler bytes,
    // so the markup around them is not part of it.
    const char* label;
    std::string prefix;
    char filler;
    size_t limit;
    std::string suffix;
};

void PrintTo(const limit_case& c, std::ostream* os)
{
    *os << c.label;
}

// The entity names are unknown ones, so at 30 bytes they are dropped without an error. Only the
// length decides between success and failure.
const std::vector<limit_case> limit_cases = {
    {"element name", "<", 'n', 8192, "/>"},
    {"end tag name", "<a>x</", 'n', 8192, ">"},
    {"attribute name", "<a ", 'n', 8192, "=\"1\"/>"},
    {"attribute value", "<a b=\"", 'v', 0x80000, "\"/>"},
    {"comment", "<!--", 'c', 0x80000, "-->"},
    {"entity name in text", "&", 'e', 30, ";"},
    {"entity name in value", "<a b=\"&", 'e', 30, ";\"/>"},
};

class LimitTable : public ::testing::TestWithParam<limit_case> {};

TEST_P(LimitTable, AtTheLimitIsAccepted)
{
    const limit_case& c = GetParam();
    event_log log;
    EXPECT_TRUE(bruk::xml_sax_parser::parse_memory(&log, c.prefix + std::string(c.limit, c.filler) + c.suffix));
}

TEST_P(LimitTable, OneByteMoreFails)
{
    const limit_case& c = GetParam();
    event_log log;
    // The suffix is still added, so the input is complete and differs from the accepted one by a
    // single filler byte.
    EXPECT_FALSE(bruk::xml_sax_parser::parse_memory(&log, c.prefix + std::string(c.limit + 1, c.filler) + c.suffix));
}

INSTANTIATE_TEST_SUITE_P(XmlSax, LimitTable, ::testing::ValuesIn(limit_cases),
                         [](const auto& p) { return xmltest::test_label(p.param.label); });

TEST(XmlSaxLimits, DashPairInCommentCountsBothBytes)
{
    // A dash might begin the closing "-->", but once another byte follows, it belongs to the
    // comment. 0x80000 - 2 bytes plus "-x" meet the limit exactly, and the second input has one
    // byte more.
    event_log at_limit;
    EXPECT_TRUE(bruk::xml_sax_parser::parse_memory(&at_limit, "<!--" + std::string(0x80000 - 2, 'c') + "-x-->"));
    event_log over;
    EXPECT_FALSE(bruk::xml_sax_parser::parse_memory(&over, "<!--" + std::string(0x80000 - 1, 'c') + "-x-->"));
}

TEST(XmlSaxLimits, EventsBeforeTheFailureStand)
{
    event_log log;
    // The "<" ends the text, so "x" is delivered before the long name is read. A receiver must
    // expect that events it has already acted on are followed by a failure.
    EXPECT_FALSE(bruk::xml_sax_parser::parse_memory(&log, "<a>x<" + std::string(9000, 'n')));
    EXPECT_EQ(log.events, (events{"begin a", "children", "text x"}));
}

TEST(XmlSaxLimits, LongTextHasNoLimit)
{
    event_log log;
    // Twice the limit for comments and values. Text is passed on in pieces and never has to be
    // held as a whole.
    EXPECT_TRUE(bruk::xml_sax_parser::parse_memory(&log, std::string(2 * 0x80000, 't')));
}

// ---- helpers

TEST(XmlSaxHelpers, WhiteSpaceIsFourBytes)
{
    // Goes through all byte values, including those that are negative as a signed char. Vertical
    // tab and form feed must not count, unlike with std::isspace.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(bruk::xml_whitespace(static_cast<char>(c)), c == '\t' || c == '\n' || c == '\r' || c == ' ') << c;
}

TEST(XmlSaxHelpers, PrepareTextAndAttribute)
{
    // CR LF becomes one line feed and each lone CR another, so "\r\n\r\r" gives three. The tab
    // stays in text, whereas in an attribute it turns into a blank like the line ends.
    std::string text = "a\r\n\r\rb\n\tc\r";
    bruk::xml_sax_events::prepare_text(text);
    EXPECT_EQ(text, "a\n\n\nb\n\tc\n");
    std::string value = "a\r\n\r\rb\n\tc\r";
    bruk::xml_sax_events::prepare_attribute(value);
    EXPECT_EQ(value, "a   b  c ");
}

}  // namespace
