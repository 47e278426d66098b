// The wire form of one protocol line, both ways.
//
// A line travels as the percent-encoded UTF-8 bytes of its text followed by
// CR LF. Only A-Z, a-z, 0-9 and "-._~" stay as they are; every other byte,
// space, "+", "%", CR and LF included, becomes "%" and two upper-case hex
// digits, so an encoded line never holds a raw line break. Receiving is more
// lenient: "+" reads as a space and a "%" too close to the end of the line
// drops the rest of it (the runtime's form decoding), so a malformed escape
// never fails.
//
// Pure functions over values: safe on any thread; only allocation can throw.
// A LineDecoder is one thread's at a time.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <utility>

namespace KvoTovani {

// The bytes that go on the wire for one line, CR LF included.
QByteArray encodeLine(const QString& line);

// The text of one received line (without its line ending): its bytes read
// whole as UTF-8 the way Qt reads them, so a byte-order mark that opens the
// line goes and every other is a character of the text.
QString decodeLine(const QByteArray& bytes);

// One received line decoded in slices, so that a line of megabytes leaves
// the window answering between them: a slice's escapes, then the whole
// characters they make, so that beside the line and its text the decoder
// holds about a slice. The text is decodeLine's, however the slices fall.
// The bytes are read in place: they stay unchanged while the decoder lasts.
class LineDecoder {
public:
    explicit LineDecoder(QByteArrayView bytes) : m_bytes(bytes) {}

    // Decodes about `bytes` more of the line (a few at least); says how
    // many it read.
    qsizetype decode(qsizetype bytes);
    bool done() const { return m_done; }
    // The text, once done.
    QString take() { return std::move(m_text); }

private:
    QByteArrayView m_bytes;
    qsizetype m_read = 0;
    // The escapes read that are not text yet: a slice's worth at most.
    QByteArray m_utf8;
    // Whether any of the line's UTF-8 became text: only a byte-order mark
    // at the line's start is dropped.
    bool m_converted = false;
    QString m_text;
    bool m_done = false;
};

// The lines that carry a map: key and value per entry in ascending key order,
// then an empty line. An entry under the empty key cannot be told apart from
// the closing line, so it is left out.
QList<QString> mapLines(const QMap<QString, QString>& map);

// "1" or "0".
QString boolLine(bool value);

}  // namespace KvoTovani
