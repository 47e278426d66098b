// The line codec against the chat peer's, which nobody here wrote against
// this code: awkward texts must travel both ways unchanged and encode to the
// same bytes.
#include "model/tovani_line_codec.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

namespace {

using KvoTovani::decodeLine;
using KvoTovani::encodeLine;

// For every text: the peer's encoding of it and the peer's decoding of ours.
const char* const peerScript = R"(
import json, sys
sys.path.insert(0, sys.argv[1])
import chat_lines
out = []
for item in json.load(sys.stdin):
    ours = bytes.fromhex(item["ours"])
    out.append({"peer": chat_lines.encode_line(item["text"]).hex(),
                "decoded": chat_lines.decode_lines(ours)})
json.dump(out, sys.stdout)
)";

// Texts that a percent encoder or a line splitter easily gets wrong: nothing at all, blanks, text
// that already looks escaped, a plus sign, line breaks, NUL, and characters outside the basic
// plane, which QString holds as surrogate pairs.
QList<QString> awkwardTexts()
{
    return {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("   "),
        QStringLiteral("%"),
        QStringLiteral("%25"),
        QStringLiteral("+"),
        QStringLiteral("a+b c"),
        QStringLiteral("-._~"),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("line one\r\nline two"),
        QString(QChar(0)),
        QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
        QString::fromUtf8("\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"),  // astral characters
        QString::fromUtf8("\xC3\xA4\xC3\xB6\xC3\xBC \xE4\xB8\xAD\xE6\x96\x87"),
        QStringLiteral("!reply-end"),
        QStringLiteral("/?#[]@!$&'()*,;="),
        QStringLiteral("\t\x7f"),
    };
}

// One run of the peer handles the whole list. Its answers come back in the order of the input, so
// the index alone pairs a text with its result.
TEST(CodecAgainstPeer, AwkwardTextsAgreeBothWays)
{
    const QList<QString> texts = awkwardTexts();
    QJsonArray input;
    for (const QString& text : texts)
        input.append(QJsonObject{{"text", text}, {"ours", QString::fromLatin1(encodeLine(text).toHex())}});

    QProcess peer;
    peer.start(QStringLiteral(PYTHON3_PATH),
               {QStringLiteral("-c"), QLatin1String(peerScript), QStringLiteral(PEER_DIR)});
    ASSERT_TRUE(peer.waitForStarted(20000));
    peer.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    // The script's json.load reads to the end of its input. With the channel left open it would go
    // on waiting, and waitForFinished would give up after 20 seconds.
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(20000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    const QJsonArray output = QJsonDocument::fromJson(peer.readAllStandardOutput()).array();
    // The loop below indexes the output by the position of the text, so the sizes have to match
    // first.
    ASSERT_EQ(output.size(), texts.size());

    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        const QJsonObject result = output[i].toObject();
        const QByteArray peerWire = QByteArray::fromHex(result["peer"].toString().toLatin1());
        SCOPED_TRACE(encodeLine(text).toStdString());
        EXPECT_EQ(encodeLine(text), peerWire);
        // A list of exactly one text is expected, so "line one\r\nline two" must not arrive as two
        // lines.
        EXPECT_EQ(result["decoded"].toArray(), QJsonArray{text}) << "the peer reads our line back";
        // The line end is checked before its two bytes are cut off, because decodeLine takes the
        // line without it.
        ASSERT_TRUE(peerWire.endsWith("\r\n"));
        EXPECT_EQ(decodeLine(peerWire.chopped(2)), text) << "we read the peer's line back";
    }
}

}  // namespace
