// QString items of the packet format, checked byte for byte against the
// loopback peer's Python codec (tests/peer/packet.py), which shares no code
// with the C++ side.
#include "support/run_process.h"

#include "core/qtutils_packet.h"

#include "base/bruk_exception.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_packet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct text_case {
    const char* name;
    QString text;
};

// The order matters, because the Python program takes the texts at 1 and 4 for its message. The
// embedded zero needs the explicit length 3, or the text would end before it. 300 characters need
// a length of two bytes, and the last text is one character of two UTF-16 units and four UTF-8
// bytes.
std::vector<text_case> texts()
{
    return {
        {"empty", QString()},
        {"e_acute", QString::fromUtf8("\xC3\xA9")},
        {"embedded_nul", QString::fromUtf8("a\0b", 3)},
        {"three_hundred_characters", QString(300, QLatin1Char('x'))},
        {"outside_bmp", QString::fromUtf8("\xF0\x9F\x98\x80")},
    };
}

// The Python codec's bytes, as hexadecimal lines: one string item per text,
// then the message ("cmd", first text, second text).
std::vector<std::string> python_items(const std::vector<text_case>& cases)
{
    QJsonArray array;
    for (const auto& c : cases)
        array.append(c.text);
    // The texts travel as JSON on standard input, since a command line argument can't hold a zero
    // byte.
    const std::string program = R"py(
import json, sys
sys.path.insert(0, sys.argv[1])
from packet import Packet, message
texts = json.load(sys.stdin)
for t in texts:
    print(bytes(Packet().push_bytes(t)).hex())
print(message("cmd", ("bytes", texts[1]), ("bytes", texts[4])).hex())
)py";
    const auto run = test_support::run_process({"/usr/bin/python3", "-c", program, TEST_SOURCE_DIR "/peer"},
                                               QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString());
    // An ASSERT can't be used in a function that returns a value. After a failure the caller stops
    // at its check of the line count.
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Read as unsigned, because a plain char may be negative above 0x7F and would then index
    // before the digits. The byte 0xC3 gives "c3".
    for (const unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// Turns the outcome of a pop into text: the exception's description if it throws, otherwise a "no
// failure" string that matches none of the expected errors and says whether the target was
// changed.
std::string failure_of(netbuf packet)
{
    try {
        QString target = QStringLiteral("untouched");
        bruk_packet<QString>::pop(packet, target);
        return target == QStringLiteral("untouched") ? "no failure" : "no failure, target changed";
    } catch (bruk::exception& e) {
        return e.description();
    }
}

TEST(QStringPacket, BytesEqualThePythonCodecAndReadBack)
{
    const auto cases = texts();
    const auto expected = python_items(cases);
    // One line per text and one for the message. The loop indexes the lines by case, so a short
    // output has to stop the test here.
    ASSERT_EQ(expected.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        netbuf packet;
        bruk_packet<QString>::push(packet, cases[i].text);
        EXPECT_EQ(hex(packet.to_string()), expected[i]);

        std::string as_string;
        // Packets can be written to a netbuf or to a plain string, and both must give the same
        // bytes.
        bruk_packet<QString>::push(as_string, cases[i].text);
        EXPECT_EQ(hex(as_string), expected[i]);

        QString back;
        bruk_packet<QString>::pop(packet, back);
        EXPECT_EQ(back, cases[i].text);
        // Nothing may be left over, which shows that the pop consumed the length as well as the
        // text.
        EXPECT_TRUE(packet.empty());
    }

    netbuf message;
    xstd::packet_push(message, std::string("cmd"), cases[1].text, cases[4].text);
    EXPECT_EQ(hex(message.to_string()), expected.back());
    std::string command;
    QString first, second;
    // The items come back in the order in which they were passed to packet_push, the command
    // first, although a single item is read from the end of the packet.
    bruk_packet<std::string>::pop(message, command);
    xstd::packet_pop(message, first, second);
    EXPECT_EQ(command, "cmd");
    EXPECT_EQ(first, cases[1].text);
    EXPECT_EQ(second, cases[4].text);
    EXPECT_TRUE(message.empty());
}

TEST(QStringPacket, RoundTripBesideOtherItems)
{
    netbuf packet;
    // The literal is split after \x9F because the e that follows is a hexadecimal digit and would
    // be taken into the escape.
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e\0!", 8);
    bruk_packet_push(packet, 7, text, std::string("tail"));
    int number = 0;
    QString back;
    std::string tail;
    bruk_packet_pop(packet, number, back, tail);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(back, text);
    EXPECT_EQ(tail, "tail");
    EXPECT_TRUE(packet.empty());
}

TEST(QStringPacket, MalformedItemsFail)
{
    struct bad_case {
        const char* name;
        std::string bytes;
        const char* failure;
    };
    // An item is its bytes, then their length with the low byte first, then the number of length
    // bytes. "abc\x05\x01" has one length byte asking for 5 bytes where 3 exist, and "\x2C\x02"
    // announces two length bytes where one is left. The sizes are given explicitly because a
    // literal with zero bytes would otherwise be cut short.
    const bad_case cases[] = {
        {"empty_packet", "", bruk::packet_parse_e},
        {"length_above_bytes", std::string("abc\x05\x01", 5), bruk::packet_parse_e},
        {"truncated_length", std::string("\x2C\x02", 2), bruk::packet_parse_e},
        {"length_of_five_bytes", std::string("\x01\x00\x00\x00\x00\x05", 6), bruk::packet_number_too_big_e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure_of(netbuf::from_string(c.bytes)), c.failure);
    }
}

TEST(QStringPacket, BytesThatAreNoUtf8DecodeAsReplacementCharacters)
{
    // A well-formed item of three bytes whose middle one is not UTF-8. The pop succeeds and yields
    // U+FFFD in its place, so bad text alone doesn't reject a packet.
    netbuf packet = netbuf::from_string(std::string("a\xFF" "b\x03\x01", 5));
    QString back;
    bruk_packet<QString>::pop(packet, back);
    EXPECT_EQ(back, QString::fromUtf8("a\xEF\xBF\xBD" "b"));
}

}  // namespace
