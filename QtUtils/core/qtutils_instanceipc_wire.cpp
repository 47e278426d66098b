/*
 * Encodes a string list with QDataStream and decodes it by hand through a bounds-checked cursor.
 * The decoder takes the count, then a length and that many bytes per string, with each step
 * checking what is left before it touches the data. The first step that fails discards the strings
 * gathered so far.
 */
#include "core/qtutils_instanceipc_wire.h"

#include <QDataStream>
#include <QIODevice>

#include <cstdint>

namespace QtUtils {

namespace {

constexpr uint32_t null_string = 0xFFFFFFFFu;

// A cursor over the message that refuses to read past its end.
class reader {
public:
    explicit reader(QByteArrayView bytes) : m_bytes(bytes) {}

    bool take_u32(uint32_t& value)
    {
        if (left() < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_pos;
        // Most significant byte first: 00 00 01 02 gives 258. Reading through unsigned char keeps
        // bytes from 0x80 up from being sign-extended.
        value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_pos += 4;
        return true;
    }

    bool take_utf16be(qsizetype bytes, QString& out)
    {
        // Checked before out is resized, so the allocation is bounded by bytes really present.
        if (bytes % 2 != 0 || bytes > left())
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data()) + m_pos;
        // Like Qt's own reader: a zero length is an empty, not a null, string.
        out = QLatin1StringView("");
        out.resize(bytes / 2);
        for (qsizetype i = 0; i < bytes / 2; ++i)
            out[i] = QChar(char16_t(p[2 * i] << 8 | p[2 * i + 1]));
        m_pos += bytes;
        return true;
    }

    qsizetype left() const { return m_bytes.size() - m_pos; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos = 0;
};

}  // namespace

QByteArray encodeInstanceMessage(const QStringList& command)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << command;
    return bytes;
}

std::optional<QStringList> decodeInstanceMessage(QByteArrayView bytes)
{
    reader in(bytes);
    uint32_t count = 0;
    if (!in.take_u32(count))
        return std::nullopt;
    QStringList list;
    // Every entry uses up at least four bytes, so an exaggerated count ends at a failed take_u32()
    // instead of running its course.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!in.take_u32(length))
            return std::nullopt;
        // Must be tested before the length is used: as a byte count the marker is odd, and
        // take_utf16be() would reject it.
        if (length == null_string) {
            list.append(QString());
            continue;
        }
        QString text;
        if (!in.take_utf16be(qsizetype(length), text))
            return std::nullopt;
        list.append(text);
    }
    if (in.left() != 0)
        return std::nullopt;
    return list;
}

}  // namespace QtUtils
