#include "scratch.h"

#include "bruk_errlog.h"
#include "bruk_fs.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using files_test::read_whole;
using files_test::scratch;
using files_test::write_whole;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        bruk::errlog::enable_errlog_stderr(false);
        bruk::errlog::set_log_file(path);
    }

    void TearDown() override
    {
        bruk::errlog::set_log_file("");
        bruk::errlog::set_cut_size(0);
        bruk::errlog::set_log_rotate(0, 0);
        bruk::errlog::enable_errlog_stderr(true);
    }

    void log(const std::string& text) { bruk::errlog("chan", true).log(0, text); }

    scratch dir;
    std::string path = dir / "app.log";
};

const std::regex stamped_line(R"(^.{24} chan: (.*)$)");

TEST_F(LogFile, RepeatsCollapseIntoOneMarkerLine)
{
    for (int i = 0; i < 5; ++i)
        log("five times");
    auto lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 2u) << read_whole(path);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, stamped_line)) << lines[0];
    EXPECT_EQ(m[1], "five times");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(^.{24} -          4 -$)"))) << lines[1];

    log("then another");
    log("then another");
    lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[2], m, stamped_line));
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(^.{24} -          1 -$)"))) << lines[3];
}

TEST_F(LogFile, AMarkerAfterTheFileVanishedIsAppended)
{
    log("vanishing");
    log("vanishing");
    log("vanishing");
    bruk::delete_file(path);
    log("vanishing");
    const auto lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^.{24} -          3 -$)"))) << lines[0];
}

TEST(LogFileStamp, KeepsTheAsctimeWidth)
{
    EXPECT_EQ(bruk::fixed_width_timestamp("N"), "N" + std::string(23, ' '));
    EXPECT_EQ(bruk::fixed_width_timestamp("Sat Dec 12 02:25:08 2026"), "Sat Dec 12 02:25:08 2026");
    EXPECT_EQ(bruk::current_timestamp().size(), 24u);
}

TEST_F(LogFile, CutKeepsExactlyTheNewestHalf)
{
    const long cut = 301;
    bruk::errlog::set_cut_size(cut);
    bool was_cut = false;
    for (int i = 0; i < 12; ++i) {
        const std::string before = bruk::file_exists(path) ? read_whole(path) : "";
        const std::string text = "cut line " + std::to_string(i);
        log(text);
        const std::string after = read_whole(path);
        const size_t written = 24 + 1 + std::string("chan: ").size() + text.size() + 1;
        ASSERT_EQ(after.substr(after.size() - (written - 25)), "chan: " + text + "\n");
        if (before.size() + written <= static_cast<size_t>(cut)) {
            EXPECT_EQ(after.substr(0, before.size()), before);
            EXPECT_EQ(after.size(), before.size() + written);
            continue;
        }
        was_cut = true;
        ASSERT_EQ(after.size(), static_cast<size_t>(cut / 2));
        const size_t kept_old = after.size() - written;
        EXPECT_EQ(after.substr(0, kept_old), before.substr(before.size() - kept_old));
    }
    EXPECT_TRUE(was_cut);
}

TEST_F(LogFile, RotationKeepsCountFilesAndDropsTheRunBeyond)
{
    bruk::errlog::set_log_rotate(100, 3);
    for (int i = 0; i <= 4; ++i)
        write_whole(path + "." + std::to_string(i), "old " + std::to_string(i));
    write_whole(path + ".6", "after a gap");
    log(std::string(120, 'r'));
    EXPECT_FALSE(bruk::file_exists(path));
    std::smatch m;
    const std::string newest = read_whole(path + ".0");
    ASSERT_TRUE(std::regex_match(newest, m, std::regex(R"(^.{24} chan: (r+)\n$)"))) << newest;
    EXPECT_EQ(read_whole(path + ".1"), "old 0");
    EXPECT_EQ(read_whole(path + ".2"), "old 1");
    EXPECT_FALSE(bruk::file_exists(path + ".3"));
    EXPECT_FALSE(bruk::file_exists(path + ".4"));
    EXPECT_EQ(read_whole(path + ".6"), "after a gap");

    log("short");
    EXPECT_TRUE(bruk::file_exists(path)) << "below the rotation size the file stays";
}

TEST_F(LogFile, AnUnopenableFileIsSkipped)
{
    bruk::errlog::set_log_file(dir / "missing/app.log");
    log("goes nowhere");
    EXPECT_FALSE(bruk::file_exists(dir / "missing"));
}

}  // namespace
