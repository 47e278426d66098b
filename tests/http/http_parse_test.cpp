// The incremental parser: what a head becomes, however its bytes are split.
#include "http_test_util.h"

#include "base/bruk_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http_test::parse_error;
using http_test::push;
using http_test::reader;
using http_test::written;

// `name` becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. `expected` also picks the branch in check(): empty means that the input has to be
// refused.
struct parse_case {
    const char* name;
    bool is_request;
    std::string input;
    // The writer's form of the parsed head, or empty when parsing must fail.
    std::string expected;
    // Bytes after the head, to be handed back unchanged.
    std::string rest;
};

// Expected heads show the writer's work as well as the parser's: CRLF line ends, canonical names,
// sorted fields and a filled-in reason. For example "A: 2", "a: 1", "B: x", "A: 3" come out as A:
// 2, A: 1, A: 3, B: x, and " b" sorts before "A" because a space has the lower code.
const parse_case parse_cases[] = {
    {"RequestFieldsComeOutSorted", true,
     "GET /x?a=1 HTTP/1.1\r\nUser-Agent: u\r\nConnection: close\r\nHost: h\r\n\r\n",
     "GET /x?a=1 HTTP/1.1\r\nConnection: close\r\nHost: h\r\nUser-Agent: u\r\n\r\n", ""},
    {"NoFields", true, "GET / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n", ""},
    {"BareLineFeeds", true, "POST /p HTTP/1.0\nhost: h\n\n", "POST /p HTTP/1.0\r\nHost: h\r\n\r\n", ""},
    {"MixedLineEnds", true, "GET / HTTP/1.1\nA: 1\r\n\n", "GET / HTTP/1.1\r\nA: 1\r\n\r\n", ""},
    {"BytesAfterTheHeadAreRest", true, "GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nBODY\r\n\r\n",
     "GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\n", "BODY\r\n\r\n"},
    {"RequestLineSpacesCollapse", true, "  GET   /   HTTP/1.1  \r\n\r\n", "GET / HTTP/1.1\r\n\r\n", ""},
    {"ResponseWithoutReasonGetsThePhrase", false, "HTTP/1.1 200\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n", ""},
    {"ResponseMultiWordReason", false, "HTTP/1.0  407   Proxy  Authentication Required \r\n\r\n",
     "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", ""},
    {"ResponseReasonIsKeptAsSent", false, "HTTP/1.1 200 Fine\r\n\r\n", "HTTP/1.1 200 Fine\r\n\r\n", ""},
    {"ResponseUnknownCodeUsesItsClass", false, "HTTP/1.1 418\r\n\r\n", "HTTP/1.1 418 Error\r\n\r\n", ""},
    {"ResponseStatusNotANumberIsZero", false, "HTTP/1.1 abc\r\n\r\n", "HTTP/1.1 0 \r\n\r\n", ""},
    {"ResponseStatusReadFromItsFront", false, "HTTP/1.1 301x Gone\r\n\r\n", "HTTP/1.1 301 Gone\r\n\r\n", ""},
    {"FieldNamesAreCanonicalised", true, "GET / HTTP/1.1\r\ncontent-length: 5\r\nx-FOO-bar: y\r\n\r\n",
     "GET / HTTP/1.1\r\nContent-Length: 5\r\nX-FOO-Bar: y\r\n\r\n", ""},
    {"RepeatedFieldKeepsEveryValueInOrder", true, "GET / HTTP/1.1\r\nA: 2\r\na: 1\r\nB: x\r\nA: 3\r\n\r\n",
     "GET / HTTP/1.1\r\nA: 2\r\nA: 1\r\nA: 3\r\nB: x\r\n\r\n", ""},
    {"ValueSpacesTrimmedTabsKept", true, "GET / HTTP/1.1\r\nX:   v  w  \r\nY:\tt\t\r\n\r\n",
     "GET / HTTP/1.1\r\nX: v  w\r\nY: \tt\t\r\n\r\n", ""},
    {"ValueSplitAtFirstColonOnly", true, "GET / HTTP/1.1\r\nHost: h:8080\r\n\r\n",
     "GET / HTTP/1.1\r\nHost: h:8080\r\n\r\n", ""},
    {"EmptyValue", true, "GET / HTTP/1.1\r\nX:\r\n\r\n", "GET / HTTP/1.1\r\nX: \r\n\r\n", ""},
    {"IndentedLineIsAFieldOfItsOwn", true, "GET / HTTP/1.1\r\nA: 1\r\n b: 2\r\n\r\n",
     "GET / HTTP/1.1\r\n b: 2\r\nA: 1\r\n\r\n", ""},
    {"OnlyOneCarriageReturnIsDropped", true, "GET / HTTP/1.1\r\nA: 1\r\r\n\r\n", "GET / HTTP/1.1\r\nA: 1\r\r\n\r\n", ""},
    {"BlankFirstLineFails", true, "\r\nGET / HTTP/1.1\r\n\r\n", "", ""},
    {"TwoWordRequestFails", true, "GET /\r\n\r\n", "", ""},
    {"FourWordRequestFails", true, "GET / HTTP/1.1 extra\r\n\r\n", "", ""},
    {"TabIsNoSeparator", true, "GET\t/\tHTTP/1.1\r\n\r\n", "", ""},
    {"OneWordResponseFails", false, "HTTP/1.1\r\n\r\n", "", ""},
    {"FieldWithoutColonFails", true, "GET / HTTP/1.1\r\nHost h\r\n\r\n", "", ""},
    {"ContinuationLineFails", true, "GET / HTTP/1.1\r\nA: 1\r\n  more\r\n\r\n", "", ""},
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const parse_case& c, std::ostream* out)
{
    *out << c.name;
}

class Parse : public ::testing::TestWithParam<parse_case> {};

INSTANTIATE_TEST_SUITE_P(Heads, Parse, ::testing::ValuesIn(parse_cases),
                         [](const ::testing::TestParamInfo<parse_case>& param) { return param.param.name; });

// Feeds the input in the given pieces and returns the written head and the
// bytes handed back after it, or throws the parse error.
std::pair<std::string, std::string> parse_in_pieces(const parse_case& c, const std::vector<std::string>& pieces)
{
    xstd::http head = reader(c.is_request);
    std::string rest;
    bool complete = false;
    for (const std::string& piece : pieces) {
        const http_test::fed step = push(head, piece);
        // `complete` still holds the result of the push before, so this checks pushes after the
        // one that ended the head: such a piece must come back whole. The piece that ended the
        // head may return just its tail.
        if (complete) {
            EXPECT_TRUE(step.complete);
            EXPECT_EQ(step.rest, piece) << "after the head every byte is rest";
        }
        if (step.complete)
            rest += step.rest;
        complete = step.complete;
    }
    EXPECT_TRUE(complete);
    // -2 marks a finished head, -1 a failed one.
    EXPECT_EQ(head.state, -2);
    return {written(head), rest};
}

void expect_failure_at_some_push(const parse_case& c, const std::vector<std::string>& pieces)
{
    xstd::http head = reader(c.is_request);
    size_t i = 0;
    try {
        // Which push fails depends on the split, so none is named; what counts is that no earlier
        // push reports a complete head and that one throws before the pieces run out.
        for (; i < pieces.size(); ++i)
            EXPECT_FALSE(push(head, pieces[i]).complete);
        FAIL() << "no push failed";
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), parse_error);
    }
    EXPECT_EQ(head.state, -1);
    // Failure is lasting: even an empty push throws again, and so does a line end that would
    // otherwise finish a head.
    for (const std::string& more : {std::string(), std::string("\r\n\r\n")}) {
        try {
            push(head, more);
            ADD_FAILURE() << "a failed record accepted more bytes";
        } catch (const bruk::exception& e) {
            EXPECT_STREQ(e.what(), parse_error);
        }
    }
}

void check(const parse_case& c, const std::vector<std::string>& pieces)
{
    if (c.expected.empty()) {
        expect_failure_at_some_push(c, pieces);
        return;
    }
    const auto [head, rest] = parse_in_pieces(c, pieces);
    EXPECT_EQ(head, c.expected);
    EXPECT_EQ(rest, c.rest);
}

TEST_P(Parse, InOnePush)
{
    check(GetParam(), {GetParam().input});
}

TEST_P(Parse, SplitInTwoAtEveryPoint)
{
    const std::string& input = GetParam().input;
    // Both ends are included, so the first piece is empty at 0 and the second is empty at
    // input.size(). An input of 18 bytes gives 19 splits.
    for (size_t at = 0; at <= input.size(); ++at) {
        SCOPED_TRACE("split at " + std::to_string(at));
        check(GetParam(), {input.substr(0, at), input.substr(at)});
    }
}

TEST_P(Parse, ByteByByteCompletesOnTheLastLineFeed)
{
    const parse_case& c = GetParam();
    std::vector<std::string> bytes;
    for (const char b : c.input)
        bytes.emplace_back(1, b);
    check(c, bytes);
    // A refused input has no byte that completes it.
    if (c.expected.empty())
        return;
    // Index of the line feed that ends the head: "GET / HTTP/1.1\r\n\r\n" has 18 bytes and no
    // rest, so it is 17; 8 bytes of rest would put it 8 before the last byte. Pushes below that
    // index must not complete the head, and from it on they must keep reporting it complete.
    const size_t last = c.input.size() - c.rest.size() - 1;
    xstd::http head = reader(c.is_request);
    for (size_t i = 0; i < c.input.size(); ++i)
        ASSERT_EQ(push(head, bytes[i]).complete, i >= last) << "byte " << i;
}

TEST_P(Parse, OneBufferMadeOfManyPieces)
{
    const parse_case& c = GetParam();
    netbuf data;
    // One push takes the whole netbuf, so the parser has to walk across one-byte pieces by itself.
    // Lines, CRLF pairs and the end of the head all straddle piece borders here.
    for (const char b : c.input)
        data.append(netbuf::from_buffer(&b, 1));
    xstd::http head = reader(c.is_request);
    netbuf rest;
    if (c.expected.empty()) {
        EXPECT_THROW(head.push(data, rest), bruk::exception);
        return;
    }
    EXPECT_TRUE(head.push(data, rest));
    EXPECT_EQ(written(head), c.expected);
    EXPECT_EQ(rest.to_string(), c.rest);
}

TEST(ParseRecord, RequestFieldsAreStored)
{
    xstd::http head;
    ASSERT_TRUE(push(head, "CONNECT host:443 HTTP/1.0\r\ncontent-length: 5\r\n\r\n").complete);
    EXPECT_EQ(head.method, "CONNECT");
    EXPECT_EQ(head.uri, "host:443");
    EXPECT_EQ(head.version, "HTTP/1.0");
    // The map holds the canonical name, not the "content-length" that was sent; get_field finds it
    // in yet another case.
    ASSERT_EQ(head.fields.count("Content-Length"), 1U);
    EXPECT_EQ(head.get_field("CONTENT-LENGTH"), "5");
}

TEST(ParseRecord, ResponseFieldsAreStored)
{
    xstd::http head = reader(false);
    ASSERT_TRUE(push(head, "HTTP/1.1 200\r\nProtocol: MUXV2\r\n\r\n").complete);
    EXPECT_EQ(head.version, "HTTP/1.1");
    EXPECT_EQ(head.status, 200);
    // The record keeps the reason as received, here none; the "OK" in the table above comes from
    // the writer.
    EXPECT_EQ(head.reason, "");
    EXPECT_EQ(head.get_field("protocol"), "MUXV2");
}

TEST(ParseRecord, CopyMidwayParsesOnIndependently)
{
    xstd::http first;
    ASSERT_FALSE(push(first, "GET / HTTP/1.1\r\nHo").complete);
    // Copied in the middle of a field name, with "Ho" pending. The copy must own that unfinished
    // line: were it shared, the "st: a" pushed into the first would leak into the second, which
    // has to end with Host b.
    xstd::http second = first;
    const http_test::fed a = push(first, "st: a\r\n\r\nrest");
    const http_test::fed b = push(second, "st: b\r\n\r\n");
    ASSERT_TRUE(a.complete && b.complete);
    EXPECT_EQ(first.get_field("Host"), "a");
    EXPECT_EQ(a.rest, "rest");
    EXPECT_EQ(second.get_field("Host"), "b");
    EXPECT_EQ(b.rest, "");
}

}  // namespace
