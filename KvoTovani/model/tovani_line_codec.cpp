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
// decodes as it does whole. A byte-order mark stays with the slice before
// it: the slice it began would drop it.
qsizetype characterEnd(const QByteArray& utf8, qsizetype begin, qsizetype end)
{
    qsizetype cut = end;
    // A character has three continuation bytes at most.
    while (cut > begin && end - cut < 3 && isUtf8Continuation(utf8[cut - 1]))
        --cut;
    if (cut <= begin || !isUtf8Lead(utf8[cut - 1]))
        cut = end;
    else
        --cut;
    if (QByteArrayView(utf8).sliced(cut).startsWith("\xEF\xBB\xBF"))
        cut += 3;
    return cut;
}

}  // namespace

// As urldecode, in one pass into a buffer of the line's size: a line may
// hold megabytes, and it is decoded on the GUI thread (a line of 10 MB took
// about a second appended byte by byte through its copies).
qsizetype LineDecoder::decode(qsizetype bytes)
{
    // Enough for any character and escape, so that every slice moves on.
    const qsizetype share = std::max<qsizetype>(bytes, 8);
    const qsizetype size = m_bytes.size();
    if (!m_unescaped) {
        if (m_read == 0)
            m_utf8 = QByteArray(size, Qt::Uninitialized);
        const char* in = m_bytes.data();
        char* out = m_utf8.data() + m_written;
        const qsizetype from = m_read;
        const qsizetype until = share < size - from ? from + share : size;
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
        m_written = out - m_utf8.constData();
        m_read = std::min(i, size);
        m_unescaped = m_read >= size;
        if (!m_unescaped)
            return m_read - from;
        m_utf8.truncate(m_written);
        if (m_read - from >= share)
            return m_read - from;
    }
    const qsizetype from = m_converted;
    const qsizetype whole = m_utf8.size();
    if (from == 0 && share >= whole) {
        m_text = QString::fromUtf8(m_utf8);
        m_converted = whole;
    } else {
        if (from == 0)
            m_text.reserve(whole);
        const qsizetype end = share < whole - from ? characterEnd(m_utf8, from, from + share) : whole;
        m_text.append(QString::fromUtf8(QByteArrayView(m_utf8).sliced(from, end - from)));
        m_converted = end;
    }
    if (m_converted >= whole) {
        m_utf8 = QByteArray();
        m_done = true;
    }
    return m_converted - from;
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
