// The wire form of one line: the encoding the server expects byte for byte,
// and the lenient decoding of what it sends.
#include "model/tovani_line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using KvoTovani::decodeLine;
using KvoTovani::encodeLine;

struct EncodeCase {
    const char* name;
    QString text;
    QByteArray wire;
};

class EncodeLine : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeLine, WritesPercentEncodedUtf8EndedByCrLf)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(encodeLine(c.text), c.wire);
    // What goes out comes back unchanged.
    EXPECT_EQ(decodeLine(c.wire.chopped(2)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Codec, EncodeLine,
                         testing::Values(EncodeCase{"space_plus_percent", QStringLiteral("a +%b"), "a%20%2B%25b\r\n"},
                                         EncodeCase{"a_umlaut", QString::fromUtf8("\xC3\xA4"), "%C3%A4\r\n"},
                                         EncodeCase{"unreserved_marks", QStringLiteral("-._~"), "-._~\r\n"},
                                         EncodeCase{"letters_digits", QStringLiteral("AZaz09"), "AZaz09\r\n"},
                                         EncodeCase{"line_breaks", QStringLiteral("a\r\nb"), "a%0D%0Ab\r\n"},
                                         EncodeCase{"empty", QString(), "\r\n"},
                                         EncodeCase{"slash_and_query_marks", QStringLiteral("/?&=#"),
                                                    "%2F%3F%26%3D%23\r\n"}),
                         [](const testing::TestParamInfo<EncodeCase>& tp) { return std::string(tp.param.name); });

struct DecodeCase {
    const char* name;
    QByteArray wire;
    QString text;
};

class DecodeLine : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLine, ReadsWhatServersSend)
{
    EXPECT_EQ(decodeLine(GetParam().wire), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Codec, DecodeLine,
                         testing::Values(DecodeCase{"plus_is_space", "a+b", QStringLiteral("a b")},
                                         DecodeCase{"percent_20_is_space", "a%20b", QStringLiteral("a b")},
                                         DecodeCase{"lower_case_hex", "%c3%a4", QString::fromUtf8("\xC3\xA4")},
                                         DecodeCase{"percent_and_one_digit_dropped", "abc%4", QStringLiteral("abc")},
                                         DecodeCase{"lone_percent_at_end_dropped", "abc%", QStringLiteral("abc")},
                                         DecodeCase{"percent_too_close_drops_rest", "ab%4", QStringLiteral("ab")},
                                         DecodeCase{"raw_utf8_kept", "\xC3\xA4", QString::fromUtf8("\xC3\xA4")},
                                         DecodeCase{"bad_utf8_replaced", "%FF", QString(QChar(0xFFFD))},
                                         DecodeCase{"nul_kept", "a%00b",
                                                    QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")}),
                         [](const testing::TestParamInfo<DecodeCase>& tp) { return std::string(tp.param.name); });

// The text of a line decoded in slices, each of the share `shareOf` gives
// for the slice's number.
template <typename ShareOf>
QString decodedInSlices(const QByteArray& wire, ShareOf shareOf)
{
    KvoTovani::LineDecoder decoder(wire);
    for (int slice = 0; !decoder.done(); ++slice) {
        if (decoder.decode(shareOf(slice)) <= 0) {
            ADD_FAILURE() << "a slice read nothing";
            return {};
        }
    }
    return decoder.take();
}

// A line decoded in slices reads as the percent-decoded UTF-8 read whole,
// wherever the slices fall: inside escapes, characters of two to four bytes,
// and the bytes of malformed ones (cut short, stray continuations, a lead
// after a lead, overlong forms, surrogates, byte-order marks alone and in
// a row), raw or escaped.
TEST(LineDecoder, SlicesReadAsTheWholeLine)
{
    QList<QByteArray> pieces{"a",         "%E2%82%AC", "\xE2\x82\xAC", "%F0%9F%98%80", "%C3%A4",    "%E2%82",
                             "%80%80%80", "%F0%E2",    "%C0%AF",       "%ED%A0%80",    "%EF%BB%BF", "\xEF\xBB\xBF",
                             "%F0%9F%98", "%FF",       "z%20y",        "%00"};
    pieces << "%EF%BB%BF%EF%BB%BF"
           << "\xEF\xBB\xBF%EF%BB%BF\xEF\xBB\xBF";
    QByteArray wire;
    for (int round = 0; round < 7; ++round) {
        for (qsizetype n = 0; n < pieces.size(); ++n)
            wire += pieces[(n * (round + 3)) % pieces.size()];
        wire += QByteArray(round, 'b');
    }
    const QString whole = QString::fromUtf8(QByteArray::fromPercentEncoding(wire));
    ASSERT_EQ(decodeLine(wire), whole);
    for (qsizetype share = 1; share <= 40; ++share) {
        qsizetype slices = 0;
        EXPECT_EQ(decodedInSlices(wire,
                                  [&](int) {
                                      ++slices;
                                      return share;
                                  }),
                  whole)
            << "share " << share;
        // A slice reads its share and at most the rest of an escape it began.
        EXPECT_GE(slices, wire.size() / (std::max<qsizetype>(share, 8) + 2)) << "share " << share;
    }
}

// Byte-order marks: only one that opens the line is dropped, as reading the
// line whole drops it; every other is a character of the text, also where
// a slice begins with it.
struct MarksCase {
    const char* name;
    QByteArray wire;
};

class LineDecoderMarks : public testing::TestWithParam<MarksCase> {};

TEST_P(LineDecoderMarks, ReadAsTheWholeLine)
{
    const QByteArray& wire = GetParam().wire;
    const QString whole = QString::fromUtf8(QByteArray::fromPercentEncoding(wire));
    EXPECT_EQ(decodeLine(wire), whole);
    for (qsizetype share = 1; share <= 40; ++share)
        EXPECT_EQ(decodedInSlices(wire, [share](int) { return share; }), whole) << "share " << share;
}

INSTANTIATE_TEST_SUITE_P(
    Codec, LineDecoderMarks,
    testing::Values(MarksCase{"one_at_the_start", "%EF%BB%BFab"}, MarksCase{"two_at_the_start", "%EF%BB%BF%EF%BB%BFab"},
                    MarksCase{"three_inside", "ab%EF%BB%BF%EF%BB%BF%EF%BB%BFcd"},
                    MarksCase{"raw_and_escaped_in_a_row", "\xEF\xBB\xBF%EF%BB%BF\xEF\xBB\xBFz\xEF\xBB\xBF%EF%BB%BF"},
                    MarksCase{"nothing_but_marks", "%EF%BB%BF%EF%BB%BF%EF%BB%BF%EF%BB%BF%EF%BB%BF"},
                    // A share of eight reads the letters alone: the marks
                    // come in the slices after them.
                    MarksCase{"at_a_slice_boundary", "abcdefgh%EF%BB%BF%EF%BB%BFijklmnop\xEF\xBB\xBF"},
                    MarksCase{"after_a_cut_character", "%E2%82%EF%BB%BF%EF%BB%BF%F0%9F%98%EF%BB%BF"}),
    [](const testing::TestParamInfo<MarksCase>& tp) { return std::string(tp.param.name); });

// Random lines of escapes, raw bytes and marks, each decoded in slices of
// random shares, read as Qt reads their bytes whole.
TEST(LineDecoder, RandomLinesReadAsTheirBytesWhole)
{
    struct Piece {
        QByteArray wire;
        QByteArray bytes;
    };
    const QList<Piece> alphabet{
        {"a", "a"},
        {"+", " "},
        {"%20", " "},
        {"%EF%BB%BF", "\xEF\xBB\xBF"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"%EF%BB", "\xEF\xBB"},
        {"%BF", "\xBF"},
        {"%EF", "\xEF"},
        {"%C3%A4", "\xC3\xA4"},
        {"%C3", "\xC3"},
        {"%A4", "\xA4"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"\xE2\x82", "\xE2\x82"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%F0%9F", "\xF0\x9F"},
        {"%80", "\x80"},
        {"%ED%A0%80", "\xED\xA0\x80"},
        {"%C0%AF", "\xC0\xAF"},
        {"%FF", "\xFF"},
        {"%00", QByteArray(1, '\0')},
    };
    std::mt19937 random(20261218);
    const auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (int line = 0; line < 3000; ++line) {
        QByteArray wire;
        QByteArray bytes;
        for (int n = 1 + below(24); n > 0; --n) {
            const Piece& piece = alphabet[below(alphabet.size())];
            wire += piece.wire;
            bytes += piece.bytes;
        }
        const QString whole = QString::fromUtf8(bytes);
        ASSERT_EQ(decodeLine(wire), whole) << "line " << line << ": " << wire.toHex().constData();
        ASSERT_EQ(decodedInSlices(wire, [&](int) { return 1 + below(24); }), whole)
            << "line " << line << ": " << wire.toHex().constData();
    }
}

TEST(MapLines, SkipsTheEmptyKeyAndClosesWithAnEmptyLine)
{
    const QMap<QString, QString> map{{QString(), QStringLiteral("lost")}, {QStringLiteral("k"), QStringLiteral("w")}};
    EXPECT_EQ(KvoTovani::mapLines(map), (QList<QString>{QStringLiteral("k"), QStringLiteral("w"), QString()}));
    EXPECT_EQ(KvoTovani::mapLines({}), QList<QString>{QString()});
}

TEST(MapLines, SendsEntriesInAscendingKeyOrder)
{
    const QMap<QString, QString> map{{QStringLiteral("b"), QStringLiteral("2")},
                                     {QStringLiteral("a"), QStringLiteral("1")}};
    EXPECT_EQ(KvoTovani::mapLines(map),
              (QList<QString>{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("b"), QStringLiteral("2"),
                              QString()}));
}

TEST(BoolLine, IsOneOrZero)
{
    EXPECT_EQ(KvoTovani::boolLine(true), QStringLiteral("1"));
    EXPECT_EQ(KvoTovani::boolLine(false), QStringLiteral("0"));
}

}  // namespace
