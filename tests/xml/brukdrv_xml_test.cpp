// The driver's xml and tr commands: output format and exit status.
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::run_brukdrv;

// The driver prints text as hex, two digits a byte, so hex_of(3, "61") is the printed form of
// "aaa".
std::string hex_of(size_t count, const char* byte_hex)
{
    std::string hex;
    for (size_t i = 0; i < count; ++i)
        hex += byte_hex;
    return hex;
}

TEST(BrukdrvXml, EventsOfADocumentLargerThanOneRead)
{
    // Text is handed out in pieces of 1024 bytes, one output line each: nine full pieces cover
    // 9216 bytes and the tenth line holds the remaining 784.
    const auto r = run_brukdrv({"xml", "events"}, std::string(10000, 'a'));
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < 9; ++i)
        expected += "text " + hex_of(1024, "61") + "\n";
    expected += "text " + hex_of(10000 - 9 * 1024, "61") + "\n";
    EXPECT_EQ(r.out, expected);
}

TEST(BrukdrvXml, LimitOverflowPrintsEventsSoFarAndFails)
{
    // The 9000-byte name breaks the 8192-byte limit on element names. Output already printed has
    // to stay, with the failure visible only in the status.
    const auto r = run_brukdrv({"xml", "events"}, "<a>x<" + std::string(9000, 'n'));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "begin 61\nchildren\ntext 78\n");
}

TEST(BrukdrvXml, NormalizeIsRaw)
{
    const auto r = run_brukdrv({"xml", "normalize"}, "<?xml version=\"1.0\"?>\n<a  b=\"1\"></a>");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "<a b=\"1\"/>");
    // One byte above the 0x80000 bytes a comment may have.
    EXPECT_EQ(run_brukdrv({"xml", "normalize"}, "<!--" + std::string(0x80001, 'c')).status, 1);
}

TEST(BrukdrvXml, WrongUsage)
{
    // Status 2 is kept for a bad command line, so callers can tell it from status 1, where the
    // input itself was refused.
    EXPECT_EQ(run_brukdrv({"xml"}).status, 2);
    EXPECT_EQ(run_brukdrv({"xml", "parse"}).status, 2);
    EXPECT_EQ(run_brukdrv({"tr", "render", "pdf", "x"}).status, 2);
    EXPECT_EQ(run_brukdrv({"tr", "render", "gui"}).status, 2);
}

struct render_case {
    const char* output;
    const char* raw;
    int status;
    const char* out;
};

TEST(BrukdrvTr, Render)
{
    // A rejected text must leave standard output empty, without even the line end that follows a
    // rendered text.
    const render_case cases[] = {
        {"gui", "Hello &World", 0, "Hello &World\n"},
        {"html", "[]Hello <s/>World", 0, "Hello World\n"},
        {"gui", "[]Tom & Jerry", 0, "Tom && Jerry\n"},
        {"gui", "[]a<br/>b", 0, "a\nb\n"},
        {"gui", "[output=pdf]x", 1, ""},
        {"gui", "Hello &", 1, ""},
    };
    for (const render_case& c : cases) {
        const auto r = run_brukdrv({"tr", "render", c.output, c.raw});
        EXPECT_EQ(r.status, c.status) << c.raw;
        EXPECT_EQ(r.out, c.out) << c.raw;
    }
}

}  // namespace
