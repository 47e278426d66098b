// The single-instance channel's message: one QStringList in Qt's data-stream
// encoding (stream version pinned to Qt 4.6: a 32-bit big-endian count, then
// per string a 32-bit big-endian byte length, 0xFFFFFFFF for a null string,
// followed by the UTF-16 code units, big-endian).
//
// decodeInstanceMessage reads those bytes without trusting any count: nothing
// is reserved or allocated from an announced size, so a message of four bytes
// that announces four billion strings costs nothing. It is a pure function of
// its input, safe on any thread and never throws.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <optional>

namespace QtUtils {

// The sender's encoding of one command.
QByteArray encodeInstanceMessage(const QStringList& command);

// The list, or nothing when the bytes are not exactly one encoded list (cut
// short, a length that runs past the end or is odd, bytes after the list).
std::optional<QStringList> decodeInstanceMessage(QByteArrayView bytes);

}  // namespace QtUtils
