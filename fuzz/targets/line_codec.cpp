// The line codec, the batch splitter and the argument readers on hostile
// payloads. The payload is split and read as the dispatcher would, with the
// readers chosen by the bytes of the first line; every reader must stay
// within the batch and take only what its form allows. Each line, read
// whole and read in slices of shares the payload draws, must be Qt's text
// of the runtime's form decoding of its bytes. Each decoded line must
// survive its own encoding, whose wire form holds only unreserved
// characters and upper-case escapes, and each map and map list read must
// come back unchanged after travelling through the codec, but for a text
// whose first character is U+FEFF: read whole, as Qt reads UTF-8, the bytes
// of that character opening a line are a byte-order mark and go.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "base/bruk_urlcode.h"
#include "model/tovani_line_codec.h"
#include "model/tovani_line_readers.h"
#include "model/tovani_payload.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <cstddef>
#include <string>

namespace {

using KvoTovani::LineCursor;
using KvoTovani::LineList;

bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~';
}

bool upperHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Whether the codec brings the text back as it was: see the head.
bool carried(const QString& text)
{
    return !text.startsWith(QChar(QChar::ByteOrderMark));
}

bool carried(const KvoTovani::LineMap& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!carried(it.key()) || !carried(it.value()))
            return false;
    }
    return true;
}

void checkEncoding(const QString& text)
{
    const QByteArray wire = KvoTovani::encodeLine(text);
    fuzz::expect(wire.endsWith("\r\n"), "an encoded line does not end in CR LF");
    const QByteArray body = wire.chopped(2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == '%') {
            fuzz::expect(i + 2 < body.size() && upperHex(body[i + 1]) && upperHex(body[i + 2]),
                         "an escape is not two upper-case hex digits");
            i += 2;
        } else {
            fuzz::expect(unreserved(body[i]), "a reserved byte travels unescaped");
        }
    }
    fuzz::expect(KvoTovani::decodeLine(body) == (carried(text) ? text : text.mid(1)),
                 "a line does not survive its own encoding");
}

// The line read whole and in slices, each slice's share drawn from
// `shares`, against Qt's text of its bytes read whole.
void checkSlices(const QByteArray& line, const QByteArray& shares)
{
    const std::string bytes = urldecode(line.toStdString());
    const QString whole = QString::fromUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    fuzz::expect(KvoTovani::decodeLine(line) == whole, "a line read whole is not its bytes' text");
    KvoTovani::LineDecoder decoder(line);
    for (qsizetype slice = 0; !decoder.done(); ++slice) {
        const qsizetype share =
            shares.isEmpty() ? 1 : 1 + static_cast<unsigned char>(shares[slice % shares.size()]) % 24;
        fuzz::expect(decoder.decode(share) > 0 || line.isEmpty(), "a slice of a line read nothing");
    }
    fuzz::expect(decoder.take() == whole, "a line read in slices is not the line read whole");
}

// The lines as one payload of the wire, without a final line break.
QByteArray payloadOf(const LineList& lines)
{
    QByteArray payload;
    for (const QString& line : lines)
        payload += KvoTovani::encodeLine(line);
    payload.chop(2);
    return payload;
}

void checkMapTrip(const KvoTovani::LineMap& map)
{
    const LineList lines = KvoTovani::payloadLines(payloadOf(KvoTovani::mapLines(map)));
    LineCursor cursor = lines.cbegin();
    KvoTovani::LineMap back;
    KvoTovani::get_map(back, cursor, lines.cend());
    if (!carried(map))
        return;
    KvoTovani::LineMap expected = map;
    expected.remove(QString());
    fuzz::expect(back == expected, "a map does not survive the codec");
    fuzz::expect(cursor == lines.cend(), "a sent map leaves lines behind");
}

void checkMapListTrip(const KvoTovani::LineMapList& maps)
{
    LineList lines{QString::number(maps.size())};
    KvoTovani::LineMapList expected;
    bool all = true;
    for (KvoTovani::LineMap map : maps) {
        all = all && carried(map);
        map.remove(QString());
        lines += KvoTovani::mapLines(map);
        expected << map;
    }
    const LineList received = KvoTovani::payloadLines(payloadOf(lines));
    LineCursor cursor = received.cbegin();
    KvoTovani::LineMapList back;
    KvoTovani::get_maplist(back, cursor, received.cend());
    fuzz::expect(!all || back == expected, "a map list does not survive the codec");
}

void readAll(const LineList& lines)
{
    const LineCursor begin = lines.cbegin();
    const LineCursor end = lines.cend();
    const QByteArray choices = lines.isEmpty() ? QByteArray() : lines.first().toUtf8();
    LineCursor cursor = begin;
    for (qsizetype step = 0; cursor != end; ++step) {
        const LineCursor before = cursor;
        const int choice = choices.isEmpty() ? step : static_cast<unsigned char>(choices[step % choices.size()]);
        switch (choice % 4) {
        case 0: {
            QString line;
            fuzz::expect(KvoTovani::get_line(line, cursor, end), "a line was refused before the end");
            fuzz::expect(cursor - before == 1 && line == *before, "a line read is not the line at the cursor");
            break;
        }
        case 1: {
            QList<QString> list{QStringLiteral("stale")};
            KvoTovani::get_list(list, cursor, end);
            const std::ptrdiff_t taken = cursor - before;
            fuzz::expect(taken == list.size() || (taken == list.size() + 1 && (cursor - 1)->isEmpty()),
                         "a list took lines it did not keep");
            for (const QString& item : list)
                fuzz::expect(!item.isEmpty(), "a list holds its closing line");
            break;
        }
        case 2: {
            KvoTovani::LineMap map{{QStringLiteral("stale"), QStringLiteral("x")}};
            KvoTovani::get_map(map, cursor, end);
            fuzz::expect(cursor != before, "a map read nothing before the end");
            fuzz::expect(!map.contains(QString()), "a map holds an empty key");
            checkMapTrip(map);
            break;
        }
        default: {
            KvoTovani::LineMapList maps{KvoTovani::LineMap{{QStringLiteral("stale"), QStringLiteral("x")}}};
            KvoTovani::get_maplist(maps, cursor, end);
            fuzz::expect(cursor != before, "a map list read nothing before the end");
            const int count = before->toInt();
            fuzz::expect(maps.size() <= (count > 0 ? count : 0), "a map list holds more maps than announced");
            checkMapListTrip(maps);
            break;
        }
        }
        fuzz::expect(cursor - begin <= end - begin, "a reader ran past the batch");
    }
    QString untouched = QStringLiteral("untouched");
    fuzz::expect(!KvoTovani::get_line(untouched, cursor, end) && untouched == QLatin1String("untouched"),
                 "a line was read at the end of the batch");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console();
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LineList lines = KvoTovani::payloadLines(payload);
    const QList<QByteArray> pieces = payload.split('\n');
    fuzz::expect(lines.size() == pieces.size(), "the batch has not one line per LF plus one");
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QByteArray piece = pieces[i];
        if (piece.endsWith('\r'))
            piece.chop(1);
        fuzz::expect(lines[i] == KvoTovani::decodeLine(piece), "a line of the batch is not its piece decoded");
        checkSlices(piece, payload);
        checkEncoding(lines[i]);
    }
    readAll(lines);
    return 0;
}
