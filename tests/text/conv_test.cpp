/*
 * Checks the conversions between UTF-8, wide strings and UTF-16LE, and which failures are passed
 * over and which throw. Bad input characters are skipped and the rest is kept, while an unknown
 * charset or an unexpected error from the conversion call raises bruk::exception. The wide strings
 * are compared directly with L"" literals.
 */
#include "base/bruk_exception.h"
#include "base/xstd-text-conv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Convert, Utf16leOfEveryPlane)
{
    // The last character, U+1F600, needs the surrogate pair D83D DE00, stored low byte first as 3d
    // d8 00 de. The s suffix keeps the zero bytes in the expected text.
    EXPECT_EQ(xstd::to_utf16le("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
              "a\0\xe9\0\xac\x20\x3d\xd8\x00\xde"s);
    EXPECT_EQ(xstd::to_utf16le(""), "");
}

TEST(Convert, BadInputIsSkippedOrDropped)
{
    const struct {
        const char* name;
        std::string utf8;
        std::wstring expected;
    } cases[] = {
        {"invalid byte skipped", "a\xff" "b", L"ab"},
        {"lone continuation skipped", "a\x80\x80" "b", L"ab"},
        {"incomplete tail dropped", "ab\xe2\x82", L"ab"},
        {"nul kept", "a\0b"s, L"a\0b"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xstd::wide(c.utf8), c.expected) << c.name;
}

TEST(Convert, UnconvertibleWideCharacterIsSkippedWhole)
{
    EXPECT_EQ(xstd::from_wide("ASCII", L"a\u00e9b"), "ab");
    EXPECT_EQ(xstd::from_wide("UTF-8", L"h\u00e9"), "h\xc3\xa9");
}

TEST(Convert, LongTextCrossesManyBlocks)
{
    std::string utf8;
    for (int i = 0; i < 100000; ++i)
        utf8 += "\xc3\xa9";
    const std::wstring w = xstd::wide(utf8);
    EXPECT_EQ(w, std::wstring(100000, L'\u00e9'));
    EXPECT_EQ(xstd::from_wide("UTF-8", w), utf8);
    const std::string utf16 = xstd::to_utf16le(utf8);
    // Two bytes per character make 200000, so the check below reads the very last character.
    ASSERT_EQ(utf16.size(), 200000u);
    EXPECT_EQ(utf16.substr(199998), "\xe9\0"s);
}

TEST(Convert, UnknownCharsetThrows)
{
    try {
        xstd::to_wide("NO-SUCH-CHARSET", "x");
        FAIL() << "unknown charset accepted";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), ":Error in 'convert'");
    }
    EXPECT_THROW(xstd::from_wide("NO-SUCH-CHARSET", L"x"), bruk::exception);
}

// Has iconv's signature and fails with an errno that means neither bad input nor a full output
// buffer.
size_t failing_call(iconv_t, char**, size_t*, char**, size_t*)
{
    errno = EBADF;
    return static_cast<size_t>(-1);
}

TEST(Convert, OtherConversionErrorThrows)
{
    std::wstring out;
    EXPECT_THROW(xstd::convert(failing_call, out, std::string("x"), "wchar_t", "UTF-8"), bruk::exception);
}

}  // namespace
