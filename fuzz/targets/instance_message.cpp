// The single-instance channel's message reader on hostile bytes, checked
// against Qt's own data-stream reader at the pinned stream version: whenever
// Qt reads exactly one list from the bytes the decoder gives the same list
// (nulls included), whenever the decoder accepts the bytes Qt reads them the
// same way, and an accepted message is exactly the sender's encoding of what
// it decoded to. A list built from the input survives its own encoding.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "core/qtutils_instanceipc_wire.h"

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QIODevice>
#include <QtCore/QStringList>

#include <optional>

namespace {

bool sameList(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] || a[i].isNull() != b[i].isNull())
            return false;
    }
    return true;
}

uint32_t bigEndian(const QByteArray& bytes, qsizetype at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Qt's reader, where it is safe to ask: it reserves room for the announced
// count before reading, so a count the bytes cannot hold is not shown to it.
std::optional<QStringList> qtReading(const QByteArray& bytes)
{
    if (bytes.size() < 4 || bigEndian(bytes, 0) > static_cast<uint32_t>((bytes.size() - 4) / 4))
        return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    QStringList list;
    in >> list;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> decoded = QtUtils::decodeInstanceMessage(bytes);
    const std::optional<QStringList> qt = qtReading(bytes);
    if (qt)
        fuzz::expect(decoded && sameList(*decoded, *qt), "the decoder and Qt read a message differently");
    if (decoded) {
        // Every string takes four bytes at least, so Qt was asked.
        fuzz::expect(qt.has_value(), "the decoder accepted a message Qt refuses");
        fuzz::expect(QtUtils::encodeInstanceMessage(*decoded) == bytes, "an accepted message is not its encoding");
    }

    fuzz::input in(data, size);
    QStringList built;
    while (!in.empty()) {
        const std::string field = in.field();
        built << (field == "null" ? QString() : QString::fromStdString(field));
    }
    const std::optional<QStringList> back = QtUtils::decodeInstanceMessage(QtUtils::encodeInstanceMessage(built));
    fuzz::expect(back && sameList(*back, built), "a list does not survive its encoding");
    return 0;
}
