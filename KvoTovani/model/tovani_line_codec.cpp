#include "model/tovani_line_codec.h"

#include "base/xstd-text-hex.h"

#include <QtCore/QUrl>

#include <algorithm>
#include <limits>

namespace KvoTovani {

QByteArray encodeLine(const QString& line)
{
    QByteArray bytes = QUrl::toPercentEncoding(line);
    bytes.append("\r\n", 2);
    return bytes;
}

QString decodeLine(const QByteArray& bytes)
{
    LineDecoder decoder(bytes);
    decoder.decode(std::numeric_limits<qsizetype>::max());
    return decoder.take();
}

namespace {

bool isUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

bool isUtf8Lead(char byte)
{
    return static_cast<unsigned char>(byte) >= 0xc0;
}

// Where a slice of UTF-8 that would end at `end` ends so that it splits no
// character: before the lead byte of one the end would cut. A decoding
// error reads no further than the byte that fails, so text cut there
// decodes as it does whole.
qsizetype characterEnd(const QByteArray& utf8, qsizetype end)
{
    qsizetype cut = end;
    // A character has three continuation bytes at most.
    while (cut > 0 && end - cut < 3 && isUtf8Continuation(utf8[cut - 1]))
        --cut;
    if (cut == 0 || !isUtf8Lead(utf8[cut - 1]))
        return end;
    return cut - 1;
}

}  // namespace

// As urldecode, a slice at a time into a buffer of the line's size: a line
// may hold megabytes, and it is decoded on the GUI thread (a line of 10 MB
// took about a second appended byte by byte through its copies). Only the
// bytes of a character the slice cut wait for the next slice: a whole copy
// of the line's escapes read would stand beside the line and its text until
// the end.
qsizetype LineDecoder::decode(qsizetype bytes)
{
    // Enough for any character and escape, so that every slice moves on.
    const qsizetype share = std::max<qsizetype>(bytes, 8);
    const qsizetype size = m_bytes.size();
    const qsizetype from = m_read;
    const qsizetype until = share < size - from ? from + share : size;
    // The escaped length bounds the text's; a line of several slices gives
    // back at its end what the escapes did not need.
    if (from == 0 && until < size)
        m_text.reserve(size);
    const qsizetype carried = m_utf8.size();
    m_utf8.resize(carried + (until - from));
    const char* in = m_bytes.data();
    char* out = m_utf8.data() + carried;
    qsizetype i = from;
    for (; i < until; ++i) {
        const char c = in[i];
        if (c == '%') {
            if (size - i < 3) {
                i = size;
                break;
            }
            *out++ = xstd::pop_hexchar(in[i + 1], in[i + 2]);
            i += 2;
        } else {
            *out++ = c == '+' ? ' ' : c;
        }
    }
    m_utf8.truncate(out - m_utf8.constData());
    m_read = std::min(i, size);
    const bool last = m_read >= size;
    const qsizetype end = last ? m_utf8.size() : characterEnd(m_utf8, m_utf8.size());
    const QByteArrayView slice = QByteArrayView(m_utf8).first(end);
    // The conversion drops a byte-order mark at the start of what it reads,
    // which is the text's own only at the start of the line: one that opens
    // a later slice is a character of the text.
    if (m_converted && slice.startsWith("\xEF\xBB\xBF"))
        m_text.append(QChar(QChar::ByteOrderMark));
    m_converted = m_converted || !slice.isEmpty();
    // Appended to the text still null (a line of one slice), the
    // conversion becomes the text without a copy.
    m_text.append(QString::fromUtf8(slice));
    if (last) {
        m_utf8 = QByteArray();
        if (from > 0)
            m_text.squeeze();
        m_done = true;
    } else {
        m_utf8.remove(0, end);
    }
    return m_read - from;
}

QList<QString> mapLines(const QMap<QString, QString>& map)
{
    QList<QString> lines;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().isEmpty())
            continue;
        lines << it.key() << it.value();
    }
    lines << QString();
    return lines;
}

QString boolLine(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace KvoTovani
