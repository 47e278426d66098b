// Escaping, the writer and the canonical form.
#include "tr/bruk_xml_write.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the escaping functions, the canonical form made by xml_normalize, and the string writer
// driven directly by parser-style events. Escaping appends to its target, and attributes
// additionally escape the double quote. The normalisation table is used twice, once from input to
// expected form and once with the expected form as input.
TEST(XmlEscape, TextEscapesThreeBytes)
{
    std::string out = "x";
    const std::string in = "a<b>c&d\"e'f";
    bruk::escape_xml_text(out, in.data(), in.size());
    EXPECT_EQ(out, "xa&lt;b&gt;c&amp;d\"e'f");
}

TEST(XmlEscape, AttributeEscapesFourBytes)
{
    std::string out;
    const std::string in = "a<b>c&d\"e'f";
    bruk::escape_xml_attribute(out, in.data(), in.size());
    EXPECT_EQ(out, "a&lt;b&gt;c&amp;d&quot;e'f");
}

TEST(XmlEscape, BytesPassUnchanged)
{
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. NUL and the bytes above 127 are included.
    for (int c = 0; c < 256; ++c)
        if (c != '<' && c != '>' && c != '&' && c != '"')
            all += static_cast<char>(c);
    std::string out;
    bruk::escape_xml_attribute(out, all.data(), all.size());
    EXPECT_EQ(out, all);
}

struct normalize_case {
    const char* input;
    const char* expected;
};

void PrintTo(const normalize_case& c, std::ostream* os)
{
    *os << c.input;
}

// Unfinished markup is repaired, not refused: "<a><b " closes both elements, and an attribute
// without a complete value is dropped. Comments stay byte for byte, while declarations, processing
// instructions and CDATA sections vanish.
const std::vector<normalize_case> normalize_cases = {
    {"<a  b=\"1\"></a>", "<a b=\"1\"/>"},
    {"<!-- keep  me -->", "<!-- keep  me -->"},
    {"<?xml version=\"1.0\"?>\n<a/>", "<a/>"},
    {"<!DOCTYPE a><a>x</a >", "<a>x</a>"},
    {"a\r\nb\rc", "a\nb\nc"},
    {"<a v=\"1\t2\n3\"/>", "<a v=\"1 2 3\"/>"},
    {"<a v=\"&quot;&amp;&lt;'\">&lt;&gt;&amp;\"'</a>", "<a v=\"&quot;&amp;&lt;'\">&lt;&gt;&amp;\"'</a>"},
    {"<a><b/>t<c></c></a>", "<a><b/>t<c/></a>"},
    {"&#x263a;", "\xE2\x98\xBA"},
    {"", ""},
    {"<a x=\"1\" y", "<a x=\"1\"/>"},
    {"<a><b ", "<a><b/>"},
    {"<a v=\"unfinished", "<a/>"},
    {"<![CDATA[z]]><\x0e?pi x?>", "<\x0e?pi/>"},
    {"<a><?pi?>", "<a/>"},
    {"<a><!DOCTYPE x></a>", "<a/>"},
    {"<a><?pi?>t</a>", "<a>t</a>"},
};

class NormalizeTable : public ::testing::TestWithParam<normalize_case> {};

TEST_P(NormalizeTable, CanonicalForm)
{
    std::string text = GetParam().input;
    EXPECT_TRUE(bruk::xml_normalize(text));
    EXPECT_EQ(text, GetParam().expected);
}

// Normalising a canonical text must change nothing, otherwise repeated passes would keep altering
// stored strings.
TEST_P(NormalizeTable, CanonicalFormIsStable)
{
    std::string text = GetParam().expected;
    EXPECT_TRUE(bruk::xml_normalize(text));
    EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(XmlNormalize, NormalizeTable, ::testing::ValuesIn(normalize_cases));

TEST(XmlNormalizeFailure, LeavesTheTextUnchanged)
{
    // The valid <a> before the overlong name means the parser has already seen an element when it
    // fails, so a partial result would show up here.
    const std::string input = "<a><" + std::string(9000, 'n');
    std::string text = input;
    EXPECT_FALSE(bruk::xml_normalize(text));
    EXPECT_EQ(text, input);
}

TEST(XmlWriteString, AppendsToTheTarget)
{
    std::string out = "pre:";
    bruk::xml_write_string writer(&out);
    writer.xml_sax_element_begin("a");
    writer.xml_sax_element_attribute("k", "v\"");
    // This call ends the start tag, so attributes must come before it and text after it. An
    // element without children skips it and uses xml_sax_element_end_empty, as b does below.
    writer.xml_sax_element_children();
    writer.xml_sax_text("1<2");
    writer.xml_sax_comment("c");
    writer.xml_sax_element_end("a");
    writer.xml_sax_element_begin("b");
    writer.xml_sax_element_end_empty();
    EXPECT_EQ(out, "pre:<a k=\"v&quot;\">1&lt;2<!--c--></a><b/>");
}

}  // namespace
