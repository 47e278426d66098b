/*
 * Turns a path into a Unix-domain address and opens either the listening or the connecting end on
 * it. Both openers build the address before they own a descriptor; from then on a failing step
 * leaves through fail(). The server side also probes a socket file already at the path, since
 * bind() does not replace an existing file.
 */
#include "core/qtutils_instanceipc_socket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace QtUtils {

namespace {

// Closes the descriptor on a failed step, keeping that step's errno.
int fail(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

// Only a refused connection proves that no process listens any more: a
// listener that is stopped or busy still has the kernel take connections
// for it, and a socket we cannot reach may well be live.
bool isStale(const InstanceAddress& where)
{
    // Non-blocking, so a listener with a full queue answers EAGAIN at once instead of stalling the
    // probe, and counts as live.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    // Evaluated before the close, which could change errno.
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&where.address), where.length) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

}  // namespace

std::optional<InstanceAddress> instanceAddress(const QByteArray& path)
{
    InstanceAddress result;
    // An equal size is refused too, as the terminating zero needs a byte: a 108-byte sun_path
    // takes at most 107 characters. The zero itself comes from the value-initialised structure,
    // not from the copy.
    if (size_t(path.size()) >= sizeof(result.address.sun_path))
        return std::nullopt;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.constData(), size_t(path.size()));
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
    return result;
}

int openInstanceServer(const QByteArray& path)
{
    const std::optional<InstanceAddress> where = instanceAddress(path);
    if (!where) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct stat existing {};
    // lstat() judges a symbolic link as a link, so one that points to a socket is not removed.
    if (::lstat(path.constData(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        if (!isStale(*where)) {
            errno = EADDRINUSE;
            return fail(fd);
        }
        if (::unlink(path.constData()) != 0)
            return fail(fd);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where->address), where->length) != 0)
        return fail(fd);
    // The mode is narrowed before listen(), because connections are refused until then and nobody
    // gets in under the wider mode.
    if (::chmod(path.constData(), 0600) != 0 || ::listen(fd, 20) != 0)
        return fail(fd);
    return fd;
}

int openInstanceClient(const QByteArray& path, std::chrono::milliseconds timeout)
{
    const std::optional<InstanceAddress> where = instanceAddress(path);
    if (!where) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval limit{};
    limit.tv_sec = time_t(timeout.count() / 1000);
    // 1500 ms becomes 1 s and 500000 µs. A timeout of zero would mean no limit to the kernel.
    limit.tv_usec = suseconds_t(timeout.count() % 1000 * 1000);
    // Set before connect(), which on Linux is bounded by the send timeout.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return fail(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where->address), where->length) != 0)
        return fail(fd);
    return fd;
}

}  // namespace QtUtils
