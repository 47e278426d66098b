/*
 * Drives the xfile stream wrapper and the whole-file helpers against real files, comparing the
 * bytes on disk and the text of failures. A table of cases opens a file in each mode; the tests
 * after it look at invalid modes, closed streams and the constructor's last argument, which
 * chooses between throwing and staying quiet. The put_file and get_file tests then round-trip
 * strings and netbufs and provoke errors that appear only when reading or closing. failure_text
 * supplies the message of a failing call, so messages can be compared literally.
 */
#include "scratch.h"
#include "support/failure_text.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_xfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using test_support::failure_text;

using bruk::xfile;
using files_test::read_whole;
using files_test::scratch;
using files_test::write_whole;


// One row: whether the file exists beforehand, holding "olds", whether the open should succeed,
// and what the file should hold afterwards.
struct open_case {
    const char* name;
    xfile::mode mode;
    bool existing;
    bool opens;
    const char* read_back;  // content after writing "new" (nullptr: unchanged "olds")
};

class XfileOpen : public ::testing::TestWithParam<open_case> {};

TEST_P(XfileOpen, ModesOpenAsDocumented)
{
    const open_case& c = GetParam();
    scratch dir;
    const std::string path = dir / "f";
    if (c.existing)
        write_whole(path, "olds");
    {
        // Passing false makes a failed open leave the stream closed instead of throwing, so the
        // result can be tested as a bool.
        xfile f(path, c.mode, false);
        ASSERT_EQ(static_cast<bool>(f), c.opens);
        if (!c.opens)
            return;
        if (c.mode != xfile::mode::read)
            f.write("new");
        // Closing flushes the buffered text, which the read below would otherwise miss.
        f.close();
    }
    EXPECT_EQ(read_whole(path), c.read_back ? c.read_back : "olds");
}

// "new" is one letter shorter than "olds", so each way of writing leaves its own mark: truncating
// gives "new", appending "oldsnew" and overwriting from the start "news".
INSTANTIATE_TEST_SUITE_P(
    Modes, XfileOpen,
    ::testing::Values(open_case{"read_existing", xfile::mode::read, true, true, nullptr},
                      open_case{"read_missing", xfile::mode::read, false, false, nullptr},
                      open_case{"write_truncates", xfile::mode::write, true, true, "new"},
                      open_case{"write_creates", xfile::mode::write, false, true, "new"},
                      open_case{"append_appends", xfile::mode::append, true, true, "oldsnew"},
                      open_case{"update_overwrites_from_start", xfile::mode::update, true, true, "news"},
                      open_case{"update_needs_the_file", xfile::mode::update, false, false, nullptr},
                      open_case{"update_or_create_existing", xfile::mode::update_or_create, true, true, "news"},
                      open_case{"update_or_create_missing", xfile::mode::update_or_create, false, true, "new"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Xfile, UpdateOrCreateMakesAnEmptyFileOpenForReadAndWrite)
{
    scratch dir;
    xfile f(dir / "fresh", xfile::mode::update_or_create, true);
    std::string content;
    // Reading at the end of the file returns false without setting the error state, so callers
    // need error() to tell the two apart.
    EXPECT_FALSE(f.read(content));
    EXPECT_FALSE(f.error());
    EXPECT_TRUE(content.empty());
    f.write("abc");
    // C streams need a repositioning call between writing and reading. None was needed before the
    // write, because the read above had met the end of the file.
    std::rewind(f);
    EXPECT_TRUE(f.read(content));
    EXPECT_EQ(content, "abc");
}

TEST(Xfile, InvalidModeThrowsOrStaysClosed)
{
    scratch dir;
    const auto bad = static_cast<xfile::mode>(5);
    EXPECT_NE(failure_text([&] { xfile f(dir / "x", bad, true); }).find("function=invalid_mode file="),
              std::string::npos);
    // The quiet form leaves a closed stream, and neither attempt may create the file.
    xfile quiet(dir / "x", bad, false);
    EXPECT_FALSE(quiet);
    EXPECT_FALSE(bruk::file_exists(dir / "x"));
}

TEST(Xfile, FailureTextNamesErrnoFunctionAndFile)
{
    // The message names the C function that failed, which depends on the mode: fopen for reading,
    // freopen for update_or_create.
    EXPECT_EQ(failure_text([] { xfile f("/nonexistent-dir/x", xfile::mode::read, true); }),
              ":2 (No such file or directory) function=fopen file=/nonexistent-dir/x");
    EXPECT_EQ(failure_text([] { xfile f("/nonexistent-dir/x", xfile::mode::update_or_create, true); }),
              ":2 (No such file or directory) function=freopen file=/nonexistent-dir/x");
}

TEST(Xfile, WriteOnAClosedStreamFails)
{
    scratch dir;
    xfile f(dir / "f", xfile::mode::write, true);
    f.close();
    EXPECT_NE(failure_text([&] { f.write("x"); }).find("function=fwrite"), std::string::npos);
    // The constructor's last argument governs later writes too: this stream ignores the failed
    // write, where the one above throws.
    xfile quiet(dir / "f", xfile::mode::write, false);
    quiet.close();
    quiet.write("x");
}

TEST(Xfile, WritelineAddsOneLineFeed)
{
    scratch dir;
    {
        xfile f(dir / "f", xfile::mode::write, true);
        f.writeline("one");
        f.writeline("");
        f.close();
    }
    EXPECT_EQ(read_whole(dir / "f"), "one\n\n");
}

TEST(WholeFile, RoundTripsEveryByteAndLargeContent)
{
    scratch dir;
    // As 7 is odd, i * 7 % 256 passes through all 256 byte values before repeating.
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>(i * 7 % 256);
    bruk::put_file(dir / "big", data);
    // The old text shows that get_file replaces the string instead of appending to it; reading the
    // empty file checks the same again.
    std::string back = "stale";
    bruk::get_file(back, dir / "big");
    EXPECT_EQ(back, data);
    bruk::put_file(dir / "empty", std::string());
    bruk::get_file(back, dir / "empty");
    EXPECT_EQ(back, "");
}

TEST(WholeFile, BuffersRoundTripInAnyPieceSize)
{
    scratch dir;
    std::string data;
    // The pattern repeats after 251 bytes, which fits none of the piece sizes above 1, so a lost
    // or swapped piece changes the content.
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>(i * 13 % 251);
    // The buffer is built from two parts, of 1000 and 199000 bytes, and put_file must write both
    // in order.
    netbuf written;
    written.append(data.substr(0, 1000));
    written.append(netbuf::from_string(data.substr(1000)));
    bruk::put_file(dir / "big", written);
    EXPECT_EQ(read_whole(dir / "big"), data);
    // The sizes include 0, which is accepted, and one larger than the file. With 7 the last piece
    // is short: 28571 full pieces make 199997 bytes and leave 3.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{65536}, size_t{1} << 20}) {
        netbuf back = netbuf::from_string("stale");
        bruk::get_file(back, dir / "big", piece);
        EXPECT_EQ(back.to_string(), data) << piece;
    }
}

TEST(WholeFile, PutFileReportsAFailingFinalFlush)
{
    // /dev/full accepts the open and the buffered write; only the flush at
    // close meets "no space left".
    const std::string expected = ":28 (No space left on device) function=fclose file=/dev/full";
    EXPECT_EQ(failure_text([] { bruk::put_file("/dev/full", std::string("data")); }), expected);
    EXPECT_EQ(failure_text([] { bruk::put_file("/dev/full", netbuf::from_string("data")); }), expected);
}

TEST(WholeFile, GetFileReportsOpenAndReadErrors)
{
    scratch dir;
    std::string out;
    EXPECT_EQ(failure_text([&] { bruk::get_file(out, dir / "missing"); }),
              ":2 (No such file or directory) function=fopen file=" + (dir / "missing"));
    // A directory opens for reading but every read fails.
    EXPECT_EQ(failure_text([&] { bruk::get_file(out, dir.path()); }),
              ":21 (Is a directory) function=fread file=" + dir.path());
    netbuf buffer;
    // The buffer version must report the same read error, here with a piece size of 0.
    EXPECT_EQ(failure_text([&] { bruk::get_file(buffer, dir.path(), 0); }),
              ":21 (Is a directory) function=fread file=" + dir.path());
}

}  // namespace
