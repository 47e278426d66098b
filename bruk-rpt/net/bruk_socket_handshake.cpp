#include "net/bruk_socket.h"

#include "base/bruk_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>

namespace bruk {

namespace {

// Waits up to `limit_ms` for the descriptor to become readable (or writable,
// when records are still queued). A signal only ends this wait early: the
// caller measures the time left again.
void wait_on(int fd, bool for_write, int64_t limit_ms)
{
    pollfd entry{};
    entry.fd = fd;
    entry.events = static_cast<short>(POLLIN | (for_write ? POLLOUT : 0));
    if (::poll(&entry, 1, static_cast<int>(std::min<int64_t>(limit_ms, INT_MAX))) < 0 && errno != EINTR)
        throw exception::function("wait_for_ssl_handshake");
}

}  // namespace

bool socket::wait_for_ssl_handshake(long timeout, netbuf& buffer)
{
    if (!tls_filter_hook)
        throw exception::function("wait_for_ssl_handshake");
    const bool was_nonblocking = nonblocking;
    set_nonblocking(true);
    const int64_t deadline = relative_time() + static_cast<int64_t>(timeout) * 1000;
    try {
        for (;;) {
            if (receive(buffer, nullptr, static_cast<uint32_t>(network_chunk), false, -1)) {
                // Plain bytes mean the handshake is over; nothing means the
                // peer closed.
                if (buffer.empty())
                    throw exception::function("wait_for_ssl_handshake");
                break;
            }
            const bool all_sent = send(nullptr, static_cast<uint32_t>(network_chunk), false);
            if (ssl_handshake_done())
                break;
            const int64_t left = deadline - relative_time();
            if (left <= 0)
                throw exception::function("wait_for_ssl_handshake");
            wait_on(fd, !all_sent, left);
        }
    } catch (...) {
        try {
            set_nonblocking(was_nonblocking);
        } catch (...) {
        }
        throw;
    }
    set_nonblocking(was_nonblocking);
    return true;
}

}  // namespace bruk
