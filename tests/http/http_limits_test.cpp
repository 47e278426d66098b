// The bounds on outside input: a head of at most 64 KiB, line ends included,
// and at most 100 field lines.
#include "http_test_util.h"

#include "base/bruk_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http_test::parse_error;
using http_test::push;

// A request head of exactly `size` bytes, most of them in one field value.
std::string head_of_size(size_t size, const std::string& line_end)
{
    const std::string start = "GET / HTTP/1.1" + line_end + "X-Fill: ";
    const std::string end = line_end + line_end;
    // The fill makes up the difference: with CRLF, 24 bytes before it and 4 after leave 65536 - 28
    // = 65508 letters. `size` must cover those fixed bytes, or the unsigned subtraction wraps.
    return start + std::string(size - start.size() - end.size(), 'a') + end;
}

// The names differ, and even 101 fields stay below 1 KiB, so the field count is what decides, not
// the size.
std::string head_with_fields(int count)
{
    std::string head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < count; ++i)
        head += "X-" + std::to_string(i) + ": v\r\n";
    return head + "\r\n";
}

bool fails(xstd::http& head, const std::string& bytes)
{
    try {
        push(head, bytes);
        return false;
    } catch (const bruk::exception& e) {
        EXPECT_STREQ(e.what(), parse_error);
        return true;
    }
}

struct limit_case {
    const char* name;
    std::string head;
    bool accepted;
};

const limit_case limit_cases[] = {
    {"Exactly64KiBWithCrLf", head_of_size(65536, "\r\n"), true},
    {"OneByteMoreWithCrLf", head_of_size(65537, "\r\n"), false},
    {"Exactly64KiBWithLf", head_of_size(65536, "\n"), true},
    {"OneByteMoreWithLf", head_of_size(65537, "\n"), false},
    {"HundredFields", head_with_fields(100), true},
    {"HundredAndOneFields", head_with_fields(101), false},
};

// Names the case instead of dumping its bytes in test listings.
void PrintTo(const limit_case& c, std::ostream* out)
{
    *out << c.name;
}

class Limit : public ::testing::TestWithParam<limit_case> {};

INSTANTIATE_TEST_SUITE_P(Heads, Limit, ::testing::ValuesIn(limit_cases),
                         [](const ::testing::TestParamInfo<limit_case>& param) { return param.param.name; });

TEST_P(Limit, InOnePushWithBytesAfterIt)
{
    xstd::http head;
    if (!GetParam().accepted) {
        EXPECT_TRUE(fails(head, GetParam().head + "BODY"));
        EXPECT_EQ(head.state, -1);
        // A failed head stays failed: even a plain line end is refused.
        EXPECT_TRUE(fails(head, "\r\n"));
        return;
    }
    // 70000 body bytes are more than the limit itself, so they show that bytes after the head are
    // not counted.
    const http_test::fed result = push(head, GetParam().head + std::string(70000, 'b'));
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.rest, std::string(70000, 'b'));
}

TEST_P(Limit, ByteByByte)
{
    const std::string& bytes = GetParam().head;
    xstd::http head;
    size_t i = 0;
    try {
        // The last byte is pushed apart, since it alone may complete the head; `i` lives outside
        // the try so the handler can report it.
        for (; i + 1 < bytes.size(); ++i)
            ASSERT_FALSE(push(head, bytes.substr(i, 1)).complete);
        EXPECT_TRUE(push(head, bytes.substr(i, 1)).complete);
        // Reached only when no push threw.
        EXPECT_TRUE(GetParam().accepted);
    } catch (const bruk::exception& e) {
        EXPECT_FALSE(GetParam().accepted) << "failed at byte " << i;
        EXPECT_STREQ(e.what(), parse_error);
    }
}

TEST(LimitLine, UnfinishedLineFailsAsSoonAsItPassesTheLimit)
{
    xstd::http head;
    EXPECT_FALSE(push(head, "GET / HTTP/1.1\r\nX: ").complete);
    // The push before fed 16 + 3 = 19 bytes, so this one brings the total to exactly 65536, still
    // allowed without a line end. One more letter must fail at once, without waiting for a line
    // feed.
    EXPECT_FALSE(push(head, std::string(65536 - 19, 'a')).complete);
    EXPECT_TRUE(fails(head, "a"));
}

TEST(LimitLine, StartLineWithoutLineFeedFails)
{
    xstd::http head;
    EXPECT_TRUE(fails(head, std::string(65537, 'G')));
}

TEST(LimitLine, LineFeedBeyondTheLimitInOnePush)
{
    xstd::http head;
    EXPECT_FALSE(push(head, "GET / HTTP/1.1\r\n").complete);
    // The line feed comes in the same push, so finding the end of the line must not let the
    // overlong line through.
    EXPECT_TRUE(fails(head, "X: " + std::string(65536, 'a') + "\r\n\r\n"));
}

}  // namespace
