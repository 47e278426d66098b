/*
 * Drives the error log through its process-wide switches and checks which lines come out, where
 * they go and in what form. The recording callbacks are free functions without a context argument,
 * so they write to file-level vectors, which the fixture empties before each of its tests.
 * Callbacks, filter, level and the standard error switch are set by static calls and outlast a
 * test, which is why the fixture puts them back afterwards.
 */
#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards both vectors while a callback appends. The tests read them without it, which relies on
// logging being over by then.
std::mutex g_lines_mutex;
std::vector<std::string> g_all_lines;
std::vector<std::string> g_observed;

void record_all(const char* line)
{
    std::lock_guard<std::mutex> g(g_lines_mutex);
    g_all_lines.emplace_back(line);
}

void record_observed(const char* line)
{
    std::lock_guard<std::mutex> g(g_lines_mutex);
    g_observed.emplace_back(line);
}

// Throws an int, so a handler written for std::exception alone would let it through.
void throwing_callback(const char*)
{
    throw 1;
}

int drop_secret(const char* line)
{
    // Non-zero keeps a line and zero drops it: "c: a secret" gives 0, "c: public" gives 1.
    return std::string(line).find("secret") == std::string::npos;
}

// Each test starts from the process defaults and restores them.
class ErrlogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bruk::init_bruklock();
        bruk::init_errlog();
        g_all_lines.clear();
        g_observed.clear();
    }
    void TearDown() override
    {
        // Null takes a callback off again. If record_all stayed in place, a later test that
        // captures standard error would find nothing there.
        bruk::errlog::set_logline_callback_all(nullptr);
        bruk::errlog::set_logline_callback(nullptr);
        bruk::errlog::set_log_filter(nullptr);
        bruk::errlog::set_vlevel(0);
        bruk::errlog::enable_errlog_stderr(true);
    }
};

TEST_F(ErrlogTest, ChannelNamePrefixesTheLine)
{
    bruk::errlog::set_logline_callback_all(record_all);
    bruk::errlog("socket", true).log(0, "closed");
    // An empty and a null channel name both leave out the ": " separator as well as the name.
    bruk::errlog("", true).log(0, "bare");
    bruk::errlog(nullptr, true).log(0, std::string("null name"));
    EXPECT_EQ(g_all_lines, (std::vector<std::string>{"socket: closed", "bare", "null name"}));
}

TEST_F(ErrlogTest, LevelAboveThresholdIsDropped)
{
    bruk::errlog::set_logline_callback_all(record_all);
    // The threshold starts at 0, so level 1 is dropped. After set_vlevel(1) the same call gets
    // through: a level equal to the threshold is kept.
    bruk::errlog("c", true).log(1, "verbose");
    EXPECT_TRUE(g_all_lines.empty());
    bruk::errlog::set_vlevel(1);
    bruk::errlog("c", true).log(1, "verbose");
    EXPECT_EQ(g_all_lines.size(), 1u);
}

TEST_F(ErrlogTest, AllLinesCallbackReplacesStandardError)
{
    bruk::errlog::set_logline_callback_all(record_all);
    testing::internal::CaptureStderr();
    bruk::errlog("c", true).log(0, "to callback");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_all_lines, std::vector<std::string>{"c: to callback"});
}

TEST_F(ErrlogTest, StandardErrorGetsTimestampAndLineAsData)
{
    testing::internal::CaptureStderr();
    // The text holds conversion specifications on purpose. Used as a printf format, %s and %n
    // would read and write through arguments that were never passed.
    bruk::errlog("c", true).log(0, "100% %s %n done");
    const std::string out = testing::internal::GetCapturedStderr();
    // 24-character asctime stamp, a blank, the line verbatim, a line feed.
    ASSERT_EQ(out.size(), 24 + 1 + std::string("c: 100% %s %n done").size() + 1) << out;
    EXPECT_EQ(out.substr(25), "c: 100% %s %n done\n");
}

TEST_F(ErrlogTest, FilterDropsBeforeObserver)
{
    bruk::errlog::set_logline_callback_all(record_all);
    bruk::errlog::set_logline_callback(record_observed);
    bruk::errlog::set_log_filter(drop_secret);
    EXPECT_TRUE(bruk::errlog::is_log_filter());
    // This line must reach neither callback. An observer that ran ahead of the filter would leave
    // two entries in g_observed.
    bruk::errlog("c", true).log(0, "a secret");
    bruk::errlog("c", true).log(0, "public");
    EXPECT_EQ(g_all_lines, std::vector<std::string>{"c: public"});
    EXPECT_EQ(g_observed, std::vector<std::string>{"c: public"});
}

TEST_F(ErrlogTest, ObserverRunsWithStandardErrorOutput)
{
    // With standard error switched off and no all-lines callback set, the observer still has to
    // get the line.
    bruk::errlog::enable_errlog_stderr(false);
    bruk::errlog::set_logline_callback(record_observed);
    testing::internal::CaptureStderr();
    bruk::errlog("c", true).log(0, "seen");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_observed, std::vector<std::string>{"c: seen"});
}

TEST_F(ErrlogTest, ThrowingCallbackIsSwallowed)
{
    bruk::errlog::set_logline_callback_all(throwing_callback);
    bruk::errlog::set_logline_callback(record_observed);
    // The exception must neither leave log nor cut it short: the observer still gets its line
    // although the other callback threw.
    EXPECT_NO_THROW(bruk::errlog("c", true).log(0, "x"));
    EXPECT_EQ(g_observed, std::vector<std::string>{"c: x"});
}

TEST_F(ErrlogTest, FmtVerboseFormatsValues)
{
    bruk::errlog::set_logline_callback_all(record_all);
    bruk::fmt_dbg("MUXV", true).fmt_verbose("channel %1% of %2%: %3%", 7, std::string("host"), "open");
    EXPECT_EQ(g_all_lines, std::vector<std::string>{"MUXV: channel 7 of host: open"});
}

TEST(Timestamp, HasAsctimeLayout)
{
    const std::string stamp = bruk::current_timestamp();
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    // In "Sat Jan  1 00:00:00 2000" index 3 is the blank after the weekday and index 13 the colon
    // after the hour.
    EXPECT_EQ(stamp[3], ' ');
    EXPECT_EQ(stamp[13], ':');
}

}  // namespace
