// The single-instance socket's address and the two ways of opening it,
// shared by the listener and the sender. Internal to the channel.
//
// Both return a descriptor (close-on-exec) or -1 with errno set; nothing
// throws. A path that does not fit a socket address with its terminating
// zero is never cut: both fail with ENAMETOOLONG. openInstanceServer makes
// the socket non-blocking, removes a stale socket file (only a socket that
// refuses connections: one that accepts belongs to a running instance and
// makes it fail with EADDRINUSE; any other file at the path stays and the
// bind fails), binds, makes the file 0600 and listens. openInstanceClient
// connects a blocking socket whose connect, sends and receives time out after
// the given time.
#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

namespace QtUtils {

struct InstanceAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// Empty when the path and its terminating zero do not fit sun_path.
std::optional<InstanceAddress> instanceAddress(const QByteArray& path);

int openInstanceServer(const QByteArray& path);
int openInstanceClient(const QByteArray& path, std::chrono::milliseconds timeout);

}  // namespace QtUtils
