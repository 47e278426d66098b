/*
 * Runs the driver with different argument lists and checks the exit status, standard output and
 * standard error that come back. No case leaves state behind for another, so they can run in any
 * order.
 */
#include "support/run_process.h"

#include <gtest/gtest.h>

namespace {

using test_support::run_brukdrv;

TEST(Driver, FmtPrintsComposedText)
{
    const auto r = run_brukdrv({"fmt", "%2% then %1%", "a", "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "b then a\n");
}

TEST(Driver, LogWritesOneLineToStandardError)
{
    const auto r = run_brukdrv({"log", "socket", "%s %n not a format"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The line starts with a 24-character timestamp and a blank, which differ between runs, so the
    // comparison starts at offset 25. The size is asserted first because substr throws
    // std::out_of_range for an offset past the end.
    ASSERT_GE(r.err.size(), 25u);
    EXPECT_EQ(r.err.substr(25), "socket: %s %n not a format\n");
}

TEST(Driver, TimePrintsBothClocks)
{
    const auto r = run_brukdrv({"time"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("relative "), std::string::npos);
    EXPECT_NE(r.out.find("absolute "), std::string::npos);
}

TEST(Driver, WrongUsageExitsTwo)
{
    const std::vector<std::vector<std::string>> cases = {{}, {"no-such-group"}, {"fmt"}, {"log", "only-channel"}, {"time", "extra"}};
    for (const auto& args : cases)
        EXPECT_EQ(run_brukdrv(args).status, 2) << (args.empty() ? "" : args[0]);
}

}  // namespace
