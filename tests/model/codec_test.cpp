// The wire form of one line: the encoding the server expects byte for byte,
// and the lenient decoding of what it sends.
#include "model/tovani_line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// A line decoded in slices reads as the percent-decoded UTF-8 read whole,
// wherever the slices fall: inside escapes, characters of two to four bytes,
// and the bytes of malformed ones (cut short, stray continuations, a lead
// after a lead, overlong forms, surrogates, a byte-order mark), raw or
// escaped.
TEST(LineDecoder, SlicesReadAsTheWholeLine)
{
    const QList<QByteArray> pieces{
        "a",      "%E2%82%AC", "\xE2\x82\xAC", "%F0%9F%98%80", "%C3%A4",    "%E2%82", "%80%80%80", "%F0%E2",
        "%C0%AF", "%ED%A0%80", "%EF%BB%BF",    "\xEF\xBB\xBF", "%F0%9F%98", "%FF",    "z%20y",     "%00"};
    QByteArray wire;
    for (int round = 0; round < 7; ++round) {
        for (qsizetype n = 0; n < pieces.size(); ++n)
            wire += pieces[(n * (round + 3)) % pieces.size()];
        wire += QByteArray(round, 'b');
    }
    const QString whole = QString::fromUtf8(QByteArray::fromPercentEncoding(wire));
    ASSERT_EQ(decodeLine(wire), whole);
    for (qsizetype share = 1; share <= 40; ++share) {
        KvoTovani::LineDecoder decoder(wire);
        qsizetype slices = 0;
        while (!decoder.done()) {
            ASSERT_GT(decoder.decode(share), 0);
            ++slices;
        }
        EXPECT_EQ(decoder.take(), whole) << "share " << share;
        // A slice reads its share and at most the rest of an escape it began.
        EXPECT_GE(slices, wire.size() / (std::max<qsizetype>(share, 8) + 2)) << "share " << share;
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
