// The sibling program's status lines: the launcher's table of kinds and
// values, range checks, and the cutting of the stream into lines.
#include "core/qtutils_kvorivet_status.h"

#include <gtest/gtest.h>

namespace {

using Kind = QtUtils::KvoRivetStatusLine::Kind;

// Parses one line per row and compares only the fields that belong to the row's kind. The zero
// code and empty status in the other rows are therefore fillers, not expectations.
TEST(KvoRivetStatus, LinesByKindAndValue)
{
    // In a status line the first number is a set of bits: the values 2, 4 and 8 stand for
    // status[0], status[1] and status[2]. So 6 is 2 + 4 and gives true, true, false, while 8 sets
    // the last flag alone. Numbers beyond 32 bits must be ignored, not wrapped: 4294967297 cut to
    // 32 bits would be 1 and pass for a code line.
    const struct {
        const char* line;
        Kind kind;
        int code;
        bool status[3];
    } cases[] = {
        {"1 123456", Kind::code, 123456, {}},
        {"1 -5", Kind::code, -5, {}},
        {"  1\t42 trailing", Kind::code, 42, {}},
        {"32768 0", Kind::end, 0, {}},
        {"32769 99", Kind::end, 0, {}},
        {"-1 0", Kind::end, 0, {}},
        {"6 3", Kind::status, 0, {true, true, false}},
        {"6 -1", Kind::status, 0, {true, true, false}},
        {"14 15", Kind::status, 0, {true, true, true}},
        {"8 0", Kind::status, 0, {false, false, true}},
        {"6 16", Kind::ignored, 0, {}},
        {"0 1", Kind::ignored, 0, {}},
        {"-32769 1", Kind::ignored, 0, {}},
        {"", Kind::ignored, 0, {}},
        {"abc", Kind::ignored, 0, {}},
        {"1", Kind::ignored, 0, {}},
        {"1 x", Kind::ignored, 0, {}},
        {"1-5", Kind::ignored, 0, {}},
        {"1 2147483647", Kind::code, 2147483647, {}},
        {"1 -2147483648", Kind::code, -2147483648, {}},
        {"1 2147483648", Kind::ignored, 0, {}},
        {"1 99999999999999999999", Kind::ignored, 0, {}},
        {"4294967297 1", Kind::ignored, 0, {}},
        {"-2147483649 1", Kind::ignored, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QtUtils::KvoRivetStatusLine parsed = QtUtils::parseKvoRivetStatusLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        if (c.kind == Kind::code) {
            EXPECT_EQ(parsed.code, c.code);
        }
        if (c.kind == Kind::status) {
            EXPECT_EQ(parsed.status[0], c.status[0]);
            EXPECT_EQ(parsed.status[1], c.status[1]);
            EXPECT_EQ(parsed.status[2], c.status[2]);
        }
    }
}

TEST(KvoRivetStatus, StreamIsCutIntoLinesOfAtMost78Characters)
{
    // One reader serves all the calls, since it has to keep an unfinished line between them: "1
    // 12" yields nothing until "3\n" completes it as "1 123".
    QtUtils::KvoRivetLineReader reader;
    EXPECT_EQ(reader.feed("1 12"), std::vector<std::string>{});
    EXPECT_EQ(reader.feed("3\n6 3\n"), (std::vector<std::string>{"1 123", "6 3"}));
    // The line has 3 + 80 + 1 = 84 characters, so it comes out as a piece of 78 and a rest of 6,
    // which is five blanks and the x.
    const std::string long_line = "1 7" + std::string(80, ' ') + "x";
    EXPECT_EQ(reader.feed(long_line + "\n"), (std::vector<std::string>{long_line.substr(0, 78), long_line.substr(78)}));
    EXPECT_EQ(reader.feed("32768 0"), std::vector<std::string>{});
    // finish() hands over the line that never got its newline and empties the buffer, so a second
    // call returns nothing.
    EXPECT_EQ(reader.finish(), std::vector<std::string>{"32768 0"});
    EXPECT_EQ(reader.finish(), std::vector<std::string>{});
}

}  // namespace
