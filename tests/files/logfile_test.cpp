/*
 * Drives bruk::errlog through a real file and checks the bytes it leaves: collapsed repeats, the
 * fixed stamp width, cutting, rotation and a path that cannot be opened. The log settings are
 * static and shared by the whole process, so the fixture points them at a scratch file before each
 * of its tests and resets them afterwards.
 */
#include "scratch.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fs.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using files_test::lines_of;
using files_test::read_whole;
using files_test::scratch;
using files_test::write_whole;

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

    // Each call uses a new errlog object, so the memory of the previous text, on which repeat
    // counting depends, cannot live in the object.
    void log(const std::string& text) { bruk::errlog("chan", true).log(0, text); }

    scratch dir;
    // Must stay declared after dir, whose path its initializer uses.
    std::string path = dir / "app.log";
};

// The layout "<24-character stamp> chan: <text>".
bool is_line(const std::string& line, const std::string& text)
{
    return line.size() > 24 && line.substr(24) == " chan: " + text;
}

// The layout "<24-character stamp> - <count padded to 10> -".
bool is_marker(const std::string& line, int count)
{
    char tail[32];
    std::snprintf(tail, sizeof tail, " - %10d -", count);
    return line.size() > 24 && line.substr(24) == tail;
}

TEST_F(LogFile, RepeatsCollapseIntoOneMarkerLine)
{
    for (int i = 0; i < 5; ++i)
        log("five times");
    // The first call writes the line; the other four are repeats that rewrite one marker, so its
    // count ends at 4.
    auto lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 2u) << read_whole(path);
    EXPECT_TRUE(is_line(lines[0], "five times")) << lines[0];
    EXPECT_TRUE(is_marker(lines[1], 4)) << lines[1];

    log("then another");
    log("then another");
    lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(is_line(lines[2], "then another")) << lines[2];
    EXPECT_TRUE(is_marker(lines[3], 1)) << lines[3];
}

TEST_F(LogFile, AMarkerAfterTheFileVanishedIsAppended)
{
    log("vanishing");
    log("vanishing");
    log("vanishing");
    bruk::delete_file(path);
    // This is the third repeat. The count survives the deletion, so the new file holds just a
    // marker with 3.
    log("vanishing");
    const auto lines = lines_of(read_whole(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(is_marker(lines[0], 3)) << lines[0];
}

TEST(LogFileStamp, KeepsTheAsctimeWidth)
{
    EXPECT_EQ(bruk::fixed_width_timestamp("N"), "N" + std::string(23, ' '));
    EXPECT_EQ(bruk::fixed_width_timestamp("Sat Dec 12 02:25:08 2026"), "Sat Dec 12 02:25:08 2026");
    EXPECT_EQ(bruk::current_timestamp().size(), 24u);
}

TEST_F(LogFile, CutKeepsExactlyTheNewestHalf)
{
    // An odd size shows the rounding: 301 / 2 keeps 150 bytes. The first lines take 42 bytes each,
    // so seven fit with 294 and the eighth, reaching 336, causes the cut.
    const long cut = 301;
    bruk::errlog::set_cut_size(cut);
    bool was_cut = false;
    for (int i = 0; i < 12; ++i) {
        const std::string before = bruk::file_exists(path) ? read_whole(path) : "";
        // The number makes each text different; equal ones would collapse into a marker.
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
        // The new line is kept whole and older bytes fill the rest: 150 - 42 = 108, which may
        // begin in the middle of a line.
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
    // Number 5 is absent, so dropping old files stops there and this one survives.
    write_whole(path + ".6", "after a gap");
    // With stamp, channel and newline this makes 152 bytes, over the limit of 100, so the file is
    // rotated right after the write.
    log(std::string(120, 'r'));
    EXPECT_FALSE(bruk::file_exists(path));
    const auto newest = lines_of(read_whole(path + ".0"));
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_TRUE(is_line(newest[0], std::string(120, 'r'))) << newest[0];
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
