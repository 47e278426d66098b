/*
 * Copies a plain packet value into an object owned by its parent.
 */
#include "model/tovani_file_packet.h"

namespace KvoTovani {

FilePacket::FilePacket(const FilePacketData& value, QObject* parent) : QObject(parent), id(value.id), data(value.data)
{
}

}  // namespace KvoTovani
