#include "core/qtutils_instanceipc_socket.h"

#include <algorithm>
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

}  // namespace

InstanceAddress instanceAddress(const QByteArray& path)
{
    InstanceAddress result;
    result.address.sun_family = AF_UNIX;
    const size_t n = std::min(size_t(path.size()), sizeof(result.address.sun_path));
    std::memcpy(result.address.sun_path, path.constData(), n);
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + n);
    result.file = path.left(qsizetype(n));
    return result;
}

int openInstanceServer(const QByteArray& path)
{
    const InstanceAddress where = instanceAddress(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    struct stat existing {};
    if (::lstat(where.file.constData(), &existing) == 0 && S_ISSOCK(existing.st_mode) &&
        ::unlink(where.file.constData()) != 0)
        return fail(fd);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where.address), where.length) != 0)
        return fail(fd);
    if (::chmod(where.file.constData(), 0600) != 0 || ::listen(fd, 20) != 0)
        return fail(fd);
    return fd;
}

int openInstanceClient(const QByteArray& path, std::chrono::milliseconds timeout)
{
    const InstanceAddress where = instanceAddress(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval limit{};
    limit.tv_sec = time_t(timeout.count() / 1000);
    limit.tv_usec = suseconds_t(timeout.count() % 1000 * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return fail(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where.address), where.length) != 0)
        return fail(fd);
    return fd;
}

}  // namespace QtUtils
