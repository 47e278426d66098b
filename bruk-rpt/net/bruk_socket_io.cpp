/*
 * Connects a socket and moves bytes through it in bounded pieces, with the optional TLS filter
 * between the caller and the raw system calls. Outgoing data passes the filter, joins send_queue
 * and is written until the queue is empty or the system takes no more. Incoming bytes are read raw
 * into the caller's buffer, where the filter's plaintext then replaces them. What a call could not
 * write stays queued, so a later send, even without data, carries on from there.
 */
#include "net/bruk_socket.h"

#include "net/bruk_socket_addr.h"
#include "net/bruk_socket_make.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace bruk {

namespace {

bool would_block(int error)
{
    // EINPROGRESS is how a non-blocking connect reports an attempt under way; the other two come
    // from reads and writes.
    return error == EINPROGRESS || error == EAGAIN || error == EWOULDBLOCK;
}

// Leaves the socket blocking however the connect attempt ends.
class blocking_on_exit {
public:
    explicit blocking_on_exit(socket& s) : m_socket(s) {}
    ~blocking_on_exit()
    {
        // An exception leaving a destructor would end the program, so a failure to switch back is
        // swallowed.
        try {
            m_socket._set_nonblocking(false);
        } catch (...) {
        }
        m_socket.nonblocking = false;
    }
    blocking_on_exit(const blocking_on_exit&) = delete;
    blocking_on_exit& operator=(const blocking_on_exit&) = delete;

private:
    socket& m_socket;
};

}  // namespace

bool socket::connect()
{
    const sockaddr_in address = to_sockaddr(endpoint);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (would_block(errno))
        return false;
    throw get_socket_exception("connect", "connect");
}

void socket::connect(long timeout)
{
    set_nonblocking(true);
    // Built only once the switch has succeeded; from here each way out, return or throw, restores
    // blocking mode.
    blocking_on_exit restore(*this);

    const sockaddr_in address = to_sockaddr(endpoint);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return;
    if (!would_block(errno))
        throw get_socket_exception("connect", "connect");

    bool writable = false;
    bool error = false;
    wait_for_event(fd, nullptr, &writable, &error, timeout);
    if (error) {
        // Called for its log line alone; the attempt has failed whatever it returns.
        is_error();
        throw exception::function("connect");
    }
    // A refused connection can also make the descriptor writable, so SO_ERROR must be read before
    // writable is trusted as success.
    if (is_error())
        throw exception::function("connect");
    if (!writable)
        throw exception(connect_timeout_e);
}

bool socket::send(const netbuf* data, uint32_t max, bool raw)
{
    if (raw || !tls_filter_hook)
        return raw_send(data, max);
    SSLFilter* filter = tls_filter_hook->get();
    // Without new plaintext the filter is still asked for pending records; wait_for_ssl_handshake
    // relies on this when it sends null between steps.
    const netbuf records = (data && !data->empty()) ? filter->send(*data) : filter->flush_send();
    // Called even when there are no new records, because older bytes may still be waiting in
    // send_queue.
    return raw_send(&records, max);
}

bool socket::raw_send(const netbuf* data, uint32_t max)
{
    // New bytes go behind the unsent ones before anything is written, which keeps the stream in
    // order.
    if (data)
        send_queue.append(*data);
    // A piece of at least one byte, so that a zero bound cannot spin.
    const int limit = static_cast<int>(
        std::max<int64_t>(1, std::min<int64_t>({max_send, g_max_send, static_cast<int64_t>(max)})));
    // With max_send 1400, max 65535 and one block of 5000 bytes queued, full writes go out as
    // 1400, 1400, 1400 and 800.
    while (!send_queue.empty()) {
        const char* piece = nullptr;
        int length = 0;
        send_queue.front(piece, length, limit);
        length = std::min(length, limit);
        const ssize_t written = ::send(fd, piece, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            if (would_block(errno))
                return false;
            throw get_socket_exception("send", "send");
        }
        // The system may take less than offered: if 1000 of 1400 bytes were written, the other 400
        // stay at the front for the next pass.
        send_queue.erase_front(static_cast<int>(written));
    }
    return true;
}

bool socket::raw_receive(netbuf& buffer, tIProcessId* from, uint32_t max)
{
    int wanted = static_cast<int>(std::min<uint32_t>(max, INT_MAX));
    int waiting = 0;
    // Avoids reserving 65535 bytes when 300 are waiting. With none waiting, 1 is still asked for,
    // because a read of zero bytes would return 0 and look like the end of the stream.
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && wanted > waiting)
        wanted = waiting > 0 ? waiting : 1;

    char* space = nullptr;
    int granted = 0;
    buffer.wish_allocate_back(wanted, space, granted);
    const int room = std::min(granted, wanted);
    sockaddr_in sender{};
    socklen_t sender_length = sizeof sender;
    ssize_t got = -1;
    do {
        got = ::recvfrom(fd, space, static_cast<size_t>(room), 0, reinterpret_cast<sockaddr*>(&sender),
                         &sender_length);
    } while (got < 0 && errno == EINTR);

    if (got < 0) {
        // Saved because clearing the buffer may change errno, and put back before the exception is
        // made.
        const int error = errno;
        buffer.clear();
        if (would_block(error))
            return false;
        errno = error;
        throw get_socket_exception("bruk_socket_receive", "recvfrom");
    }
    if (from)
        *from = from_sockaddr(sender);
    // End of stream: true with an empty buffer, which callers tell apart from the false of
    // would-block.
    if (got == 0) {
        buffer.clear();
        return true;
    }
    // Gives back the part of the reserved space that was not filled: 512 granted and 300 read
    // removes 212.
    buffer.erase_back(granted - static_cast<int>(got));
    return true;
}

bool socket::receive(netbuf& buffer, tIProcessId* from, uint32_t max, bool raw, int64_t timeout)
{
    const bool got = raw_receive(buffer, from, max);
    if (raw)
        return got;
    return ssl_hook_receive(got, buffer, from, max, timeout);
}

bool socket::ssl_hook_receive(bool got, netbuf& buffer, tIProcessId* from, uint32_t max, int64_t timeout)
{
    if (!got || !tls_filter_hook)
        return got;
    // A buffer that is empty on entry means the peer closed, so the filter is not called and true
    // is returned.
    while (!buffer.empty()) {
        buffer = (*tls_filter_hook)->receive(buffer);
        if (!buffer.empty())
            return true;
        // Handshake traffic or a partial record: more raw bytes are needed.
        if (nonblocking)
            return false;
        // Asks for raw bytes in both cases, so the filter is applied only by this loop. The
        // time-out starts afresh for each piece and does not bound the whole call.
        const bool more = timeout < 0 ? raw_receive(buffer, from, max)
                                      : receive(static_cast<long>(timeout), buffer, from, max, true);
        if (!more)
            return false;
    }
    return true;
}

bool socket::receive(long timeout, netbuf& buffer, tIProcessId* from, uint32_t max, bool raw)
{
    bool readable = false;
    bool error = false;
    wait_for_event(fd, &readable, nullptr, &error, timeout);
    // An error counts as ready, so that the read below reports the actual failure instead of a
    // time-out.
    if (!readable && !error)
        throw exception(receive_timeout_e);
    return receive(buffer, from, max, raw, timeout);
}

}  // namespace bruk
