// The channel's message codec against Qt's own data stream and hand-made
// bytes, including the malformed ones a hostile or broken sender could send.
#include "core/qtutils_instanceipc_wire.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

namespace {

// Compares encodeInstanceMessage with QDataStream, whose output serves as the reference, and
// decodes the result back; hand-written bytes then check decodeInstanceMessage without the
// encoder, for valid input and for input it must refuse by returning no value.
QByteArray qt_encoding(const QStringList& list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixed so that the reference bytes do not change with the default of the Qt in use.
    out.setVersion(QDataStream::Qt_4_6);
    out << list;
    return bytes;
}

TEST(InstanceMessage, EncodesAsQtDataStreamAndDecodesBack)
{
    const QList<QStringList> lists = {
        {},
        {QStringLiteral("showGui")},
        {QStringLiteral("quit"), QStringLiteral("a b"), QString(), QStringLiteral("")},
        {QStringLiteral("é€"), QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
    for (const QStringList& list : lists) {
        SCOPED_TRACE(list.join(u'|').toStdString());
        const QByteArray bytes = QtUtils::encodeInstanceMessage(list);
        EXPECT_EQ(bytes, qt_encoding(list));
        const std::optional<QStringList> decoded = QtUtils::decodeInstanceMessage(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, list);
        // QString compares null and empty as equal, so the check above would miss a mix-up; on the
        // wire null is the length ffffffff and empty is 0.
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(decoded->at(i).isNull(), list.at(i).isNull());
    }
}

TEST(InstanceMessage, DecodesWireBytes)
{
    // Two strings: a null one, then four bytes holding the surrogate pair d83d de00, which is one
    // character.
    const auto decoded = QtUtils::decodeInstanceMessage(QByteArray::fromHex("00000002"
                                                                            "ffffffff"
                                                                            "00000004d83dde00"));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    EXPECT_TRUE(decoded->at(0).isNull());
    EXPECT_EQ(decoded->at(1), QString::fromUtf8("\xF0\x9F\x98\x80"));
}

TEST(InstanceMessage, RefusesInconsistentBytes)
{
    // Most rows break one rule alone: "odd length" has the single byte it announces, so only the
    // half UTF-16 unit is wrong.
    const struct {
        const char* name;
        const char* hex;
    } cases[] = {
        {"nothing", ""},
        {"count cut short", "000000"},
        {"count without strings", "00000001"},
        {"length cut short", "0000000100"},
        {"odd length", "000000010000000100"},
        {"length past the end", "00000001000000040061"},
        {"huge count, nothing after", "ffffffff"},
        {"huge length", "00000001fffffffe0061"},
        {"a byte after the list", "0000000000"},
        {"a string after the list", "00000000000000020061"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(QtUtils::decodeInstanceMessage(QByteArray::fromHex(c.hex)));
    }
}

}  // namespace
