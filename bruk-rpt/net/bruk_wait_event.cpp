/*
 * Waits on one descriptor with poll, repeating the call until the descriptor is ready, the
 * deadline, if any, has passed, or poll fails for a reason other than a signal.
 */
#include "net/bruk_socket_make.h"

#include "base/bruk_exception.h"
#include "base/bruk_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>

namespace bruk {

int wait_for_event(int fd, bool* readable, bool* writable, bool* error, long timeout)
{
    pollfd entry{};
    entry.fd = fd;
    if (readable)
        entry.events |= POLLIN;
    if (writable)
        entry.events |= POLLOUT;

    const bool unlimited = timeout < 0;
    const long long deadline = unlimited ? 0 : relative_time() + static_cast<long long>(timeout) * 1000;
    int result = 0;
    for (;;) {
        // Recomputed each round, so interruptions do not lengthen the wait; -1 makes poll block
        // without limit. A time-out of 3,000,000 s is 3,000,000,000 ms: poll first gets INT_MAX
        // (2,147,483,647), then about 852,516,353.
        const long long left = unlimited ? -1 : std::max(0LL, deadline - relative_time());
        entry.revents = 0;
        result = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (result > 0)
            break;
        if (result < 0 && errno != EINTR)
            throw exception::function("wait_for_event");
        // A signal, or a slice of a wait longer than poll takes at once.
        if (result == 0 && !unlimited && relative_time() >= deadline)
            break;
    }

    if (readable)
        *readable = (entry.revents & (POLLIN | POLLHUP)) != 0;
    if (writable)
        *writable = (entry.revents & POLLOUT) != 0;
    // poll reports POLLERR and POLLNVAL unasked, so this pointer adds nothing to entry.events.
    if (error)
        *error = (entry.revents & (POLLERR | POLLNVAL)) != 0;
    return result;
}

}  // namespace bruk
