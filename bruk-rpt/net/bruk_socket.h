// bruk::socket: one IPv4 socket (TCP or UDP) with a queue of unsent bytes, a
// connect with time-out, reads and writes in bounded pieces, a control call and
// an optional TLS filter through which everything sent and received passes.
//
// Ownership: the socket owns its descriptor (closed by close() or the
// destructor), its send queue and the handle of its TLS filter. It is held
// through bruk::object handles: by its creator while connecting, then by the
// transport that owns it.
//
// Threads: one thread at a time uses a socket (the owning transport calls it
// under the global lock); it has no lock of its own. The live count is atomic.
//
// Would-block is never an error: send returns false with the rest queued,
// receive returns false with an empty buffer. Every other failure throws
// bruk::exception; system-call failures come from get_socket_exception, which
// also logs them on the "socket" channel. Exceptions of the TLS filter pass
// through unchanged. Writes never raise SIGPIPE (init_socket ignores it, and
// every send says MSG_NOSIGNAL).
#pragma once

#include "base/bruk_exception.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "net/bruk_procid.h"
#include "net/bruk_ssl_filter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Ignores SIGPIPE for the whole process: a peer that went away must show up as
// an error of the write, not end the program. Idempotent.
void init_socket();

namespace bruk {

// Largest number of bytes one read or one send call of the transports asks for.
extern const int network_chunk;
extern const char* const receive_timeout_e;
extern const char* const connect_timeout_e;

// Counts live sockets; every change is logged as "socket objects count: N".
struct socket_count {
    socket_count();
    ~socket_count();
    socket_count(const socket_count&) = delete;
    socket_count& operator=(const socket_count&) = delete;

    std::atomic<int>* total;
    std::atomic<int>* last_logged;
    const char* channel;

private:
    void changed(int now);
};

// The number of live bruk::socket objects.
int live_socket_count();

class socket {
public:
    // A fixed underlying type, so that any number a caller hands in is a
    // value the call can check and refuse (without one, a number outside
    // the enumerators' range would be undefined before the check).
    enum socket_type : int { tcp_socket = 0, udp_socket = 1 };

    // No process-wide send bounds, TCP_NODELAY or keep-alive in this system.
    static constexpr int g_max_send = 2147483647;
    static constexpr int g_max_send_buf = 0;
    static constexpr int g_nodelay = 0;
    static constexpr int g_kalive = 0;

    socket(socket_type type, const tIProcessId& remote);
    ~socket();
    socket(const socket&) = delete;
    socket& operator=(const socket&) = delete;

    // One attempt in the current mode: true when connected, false when a
    // non-blocking attempt is under way.
    bool connect();
    // Connects within timeout seconds or throws ("connect", or
    // "Connect attempt timed out"); always leaves the socket blocking.
    void connect(long timeout);

    void set_nonblocking(bool on);
    void _set_nonblocking(bool on);

    // Queues data (may be null) and writes as much of the queue as the system
    // takes, each piece at most max bytes; true when the queue is empty after.
    // Not raw: through the TLS filter first, when there is one.
    bool send(const netbuf* data, uint32_t max, bool raw);
    // One read of at most max bytes (never more than are waiting, at least 1),
    // appended to buffer. True with data, or true with an empty buffer at the
    // end of the stream; false with an empty buffer when nothing is there now.
    // Not raw: through the TLS filter; a blocking socket then waits up to
    // timeout seconds (negative: no limit) for each further piece it needs.
    bool receive(netbuf& buffer, tIProcessId* from, uint32_t max, bool raw, int64_t timeout);
    // Waits up to timeout seconds for readable data ("Receive timed out"),
    // then reads as above.
    bool receive(long timeout, netbuf& buffer, tIProcessId* from, uint32_t max, bool raw);

    tIProcessId get_dst() const;
    tIProcessId get_src() const;

    void set_tcp_no_delay(bool on);
    static void set_tcp_no_delay(int descriptor, bool on);
    static void set_kalive(int descriptor);
    static void set_sndbuf(socket* s);

    // True (and logged) when SO_ERROR holds an error.
    bool is_error();
    // Drops the TLS filter and closes the descriptor; later calls do nothing.
    void close();
    // "get_dst", "get_src" (reply: the endpoint) and "set_sndbuf" (an int).
    void ioctl(const std::string& request, std::string& reply);
    // Throws "ssl_handshake_done" without a filter.
    bool ssl_handshake_done();
    // Drives the TLS filter's handshake within timeout seconds, waiting on
    // the descriptor between steps; true once it is done. Plain bytes that
    // arrived with its end are left in buffer. The blocking mode is restored
    // however it ends. Throws "wait_for_ssl_handshake" without a filter, on a
    // time-out and when the peer closes; filter failures pass through.
    bool wait_for_ssl_handshake(long timeout, netbuf& buffer);

    static exception get_socket_exception(const std::string& where, const char* call);

    socket_count counter;
    socket_type sock_type;
    tIProcessId endpoint;
    int fd = -1;
    netbuf send_queue;
    bool open = true;
    bool nonblocking = false;
    int max_send = 2147483647;
    int max_send_buf = 0;
    std::unique_ptr<object<SSLFilter>> tls_filter_hook;

private:
    bool raw_send(const netbuf* data, uint32_t max);
    bool raw_receive(netbuf& buffer, tIProcessId* from, uint32_t max);
    bool ssl_hook_receive(bool got, netbuf& buffer, tIProcessId* from, uint32_t max, int64_t timeout);
};

}  // namespace bruk
