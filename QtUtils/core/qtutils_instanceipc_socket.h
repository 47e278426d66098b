// The single-instance socket's address and the two ways of opening it,
// shared by the listener and the sender. Internal to the channel.
//
// Both return a descriptor (close-on-exec) or -1 with errno set; nothing
// throws. openInstanceServer makes the socket non-blocking, replaces a stale
// socket file (only a socket: any other file at the path stays and the bind
// fails), binds, makes the file 0600 and listens. openInstanceClient connects
// a blocking socket whose sends and receives time out after the given time.
#pragma once

#include <QByteArray>

#include <chrono>
#include <sys/socket.h>
#include <sys/un.h>

namespace QtUtils {

struct InstanceAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    // The file that a bind creates: the path as far as the address holds it.
    QByteArray file;
};

InstanceAddress instanceAddress(const QByteArray& path);

int openInstanceServer(const QByteArray& path);
int openInstanceClient(const QByteArray& path, std::chrono::milliseconds timeout);

}  // namespace QtUtils
