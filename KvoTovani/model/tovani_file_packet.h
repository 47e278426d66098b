// KvoTovani::FilePacket: one request of the file channel, or the reply to it:
// the server's packet id and the message below it.
//
// A packet crosses from the transport's threads as a plain FilePacketData
// value; the Qt object is made from it on the GUI thread (see
// AutoTransport::fetchFilePackets), so no Qt object is created on a thread
// that does not own it. FilePacket is owned by its Qt parent; GUI thread
// only. Nothing throws but allocation.
#pragma once

#include "base/bruk_netbuf.h"

#include <QtCore/QObject>

namespace KvoTovani {

struct FilePacketData {
    long long id = 0;
    netbuf data;
};

class FilePacket : public QObject {
    Q_OBJECT

public:
    FilePacket(const FilePacketData& value, QObject* parent);

    long long id = 0;
    netbuf data;
};

}  // namespace KvoTovani
