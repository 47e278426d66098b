/*
 * Creates IPv4 sockets, applies their options, closes them and answers control requests, while
 * keeping an atomic count of the live objects. The constructor opens the descriptor and close
 * gives it up once, with open recording whether that has happened. Bounds such as max_send_buf are
 * only stored values until set_sndbuf passes them to the system. Failed system calls are turned
 * into logged exceptions by get_socket_exception.
 */
#include "net/bruk_socket.h"

#include "base/bruk_errlog.h"
#include "net/bruk_procid_packet.h"
#include "net/bruk_socket_addr.h"
#include "net/bruk_socket_make.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

void init_socket()
{
    std::signal(SIGPIPE, SIG_IGN);
}

namespace bruk {

const int network_chunk = 65535;
const char* const receive_timeout_e = "Receive timed out";
const char* const connect_timeout_e = "Connect attempt timed out";

namespace {

std::atomic<int> g_socket_count{0};
std::atomic<int> g_socket_count_last{0};
// Every change of the count is worth a log line.
constexpr int socket_count_step = 0;

}  // namespace

socket_count::socket_count() : total(&g_socket_count), last_logged(&g_socket_count_last), channel("socket")
{
    // fetch_add returns the count before the change, so 1 is added to log the new one: with 2
    // sockets alive, the third logs 3.
    changed(total->fetch_add(1) + 1);
}

socket_count::~socket_count()
{
    changed(total->fetch_sub(1) - 1);
}

void socket_count::changed(int now)
{
    // The distance is at least 0, so a step of 0 lets every change through; a step of 10 would log
    // only after the count had moved by 10 since the last line.
    if (std::abs(now - last_logged->load()) >= socket_count_step) {
        last_logged->store(now);
        fmt_dbg(channel, true).fmt_verbose("socket objects count: %1%", now);
    }
}

int live_socket_count()
{
    return g_socket_count.load();
}

socket::socket(socket_type type, const tIProcessId& remote) : sock_type(type), endpoint(remote)
{
    // Refused before a descriptor exists, so there is nothing to close; the counter member is
    // already built, and its destructor takes the count back.
    if (type != tcp_socket && type != udp_socket)
        throw exception::function("socket_init");
    fd = make_socket(AF_INET, type == tcp_socket ? SOCK_STREAM : SOCK_DGRAM, 0, nullptr, nullptr);
    if (fd == -1)
        throw get_socket_exception("socket_init", "socket");
    if (type != tcp_socket)
        return;
    // The destructor does not run when a constructor throws, so a failing option must close the
    // descriptor here.
    try {
        // Both bounds are still 0 at this point, which leaves the system's own buffer size;
        // set_mtu calls this again after storing a bound.
        set_sndbuf(this);
        if (g_nodelay)
            set_tcp_no_delay(fd, true);
        set_kalive(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
}

socket::~socket()
{
    try {
        close();
    } catch (...) {
    }
}

// Changes only the descriptor's mode; the nonblocking field is left to the caller, which must keep
// the two in step.
void socket::_set_nonblocking(bool on)
{
    int value = on ? 1 : 0;
    if (::ioctl(fd, FIONBIO, &value) != 0)
        throw get_socket_exception("_set_nonblocking", "ioctlsocket");
}

void socket::set_nonblocking(bool on)
{
    if (on == nonblocking)
        return;
    // The field follows only after the system call succeeded, so a failure leaves it describing
    // the old mode.
    _set_nonblocking(on);
    nonblocking = on;
}

tIProcessId socket::get_dst() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw get_socket_exception("get_dst", "getpeername");
    return from_sockaddr(address);
}

tIProcessId socket::get_src() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw get_socket_exception("get_src", "getsockname");
    return from_sockaddr(address);
}

void socket::set_tcp_no_delay(bool on)
{
    set_tcp_no_delay(fd, on);
}

void socket::set_tcp_no_delay(int descriptor, bool on)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
        throw get_socket_exception("set_nodelay", "setsockopt(TCP_NODELAY)");
}

void socket::set_kalive(int descriptor)
{
    if (!g_kalive)
        return;
    const int value = 1;
    if (::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0)
        throw get_socket_exception("set_kalive", "setsockopt(SO_KEEPALIVE)");
}

namespace {

void set_sndbuf_size(int descriptor, int size)
{
    if (::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0)
        throw socket::get_socket_exception("set_sndbuf", "setsockopt(SO_SNDBUF)");
}

}  // namespace

void socket::set_sndbuf(socket* s)
{
    // Zero means no bound on either side, otherwise the smaller one wins. With 2100 here and a
    // process-wide bound of 0 the result is 2100; with 0 on both sides the system call is skipped.
    int size = s->max_send_buf;
    if (g_max_send_buf != 0 && (size == 0 || size > g_max_send_buf))
        size = g_max_send_buf;
    if (size > 0)
        set_sndbuf_size(s->fd, size);
}

// Reading SO_ERROR also clears it, so an error is reported by one call and gone for the next.
bool socket::is_error()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        throw get_socket_exception("is_error", "getsockopt");
    if (error == 0)
        return false;
    fmt_dbg("bruk::socket::is_error", true).fmt_verbose("error:%1%", error);
    return true;
}

void socket::close()
{
    // Done ahead of the open test, so the filter goes even if the descriptor was closed before.
    tls_filter_hook.reset();
    if (!open)
        return;
    // Cleared first so that a second call cannot close the same number again, which the system may
    // have given to another file by then. The fd field keeps its value.
    open = false;
    ::close(fd);
}

void socket::ioctl(const std::string& request, std::string& reply)
{
    // Popping consumes the packet, so a copy is used. Items come off in reverse order: a caller
    // pushes the size first and the command last.
    std::string packet = request;
    std::string command;
    bruk_packet<std::string>::pop(packet, command);
    if (command == "get_dst") {
        bruk_packet<tIProcessId>::push(reply, get_dst());
    } else if (command == "get_src") {
        bruk_packet<tIProcessId>::push(reply, get_src());
    } else if (command == "set_sndbuf") {
        int size = 0;
        bruk_packet<int>::pop(packet, size);
        // Goes straight to the system and leaves max_send_buf alone, so a later set_sndbuf applies
        // the stored bound again.
        set_sndbuf_size(fd, size);
    } else {
        throw exception::function("ioctl");
    }
}

bool socket::ssl_handshake_done()
{
    if (!tls_filter_hook)
        throw exception::function("ssl_handshake_done");
    return (*tls_filter_hook)->handshake_done();
}

exception socket::get_socket_exception(const std::string& where, const char* call)
{
    exception failure = exception::system_error(where.c_str(), call);
    fmt_dbg("socket", true).fmt_verbose("exception: %1%", failure.description());
    return failure;
}

}  // namespace bruk
