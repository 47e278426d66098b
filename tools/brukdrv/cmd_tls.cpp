// tls connect HOST:PORT [PINNED_CERT]: a TLS client over TCP through the
// runtime's TLS layer, relaying standard input to the server and the server's
// bytes to standard output.
#include "driver.h"

#include "base/bruk_exception.h"
#include "base/bruk_object.h"
#include "net/bruk_procid.h"
#include "net/bruk_socket.h"
#include "net/bruk_socket_make.h"
#include "net/bruk_xyssl_filter.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brukdrv {

namespace {

constexpr long connect_seconds = 10;
// How long a server whose TLS session ended may take to close the connection.
constexpr long close_seconds = 10;

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw bruk::exception("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void pinned_handshake(const bruk::object<bruk::socket>& s, const std::string& cert_path, netbuf& first)
{
    const bruk::object<bruk::xyssl_x509> pin(new bruk::xyssl_x509);
    if (pin->x509parse_crt(read_file(cert_path)) != 0)
        throw bruk::exception("cannot parse the certificate in " + cert_path);
    const bruk::object<bruk::xyssl_ctx> ctx(new bruk::xyssl_ctx);
    ctx->set_verify_peer(true);
    ctx->use_trusted_ca(pin, "");
    bruk::xyssl_enable_on_socket(*s.get(), ctx, false);
    s->wait_for_ssl_handshake(connect_seconds, first);
}

// The TLS session ended (the server's close notification or a failure):
// the connection counts as closed cleanly when the server then closes it.
int await_close(bruk::socket& s, const bruk::exception& why)
{
    std::cerr << why.description() << '\n';
    // Some servers (openssl s_server -WWW) hold the connection open after
    // their close notification until the client lets go of its side.
    ::shutdown(s.fd, SHUT_WR);
    netbuf rest;
    try {
        while (s.receive(close_seconds, rest, nullptr, static_cast<uint32_t>(bruk::network_chunk), true)) {
            if (rest.empty())
                return 0;
            rest.clear();
        }
    } catch (const bruk::exception& e) {
        std::cerr << e.description() << '\n';
    }
    return 1;
}

// Everything the server sends now; false at the end of the stream.
bool drain_socket(bruk::socket& s)
{
    for (;;) {
        netbuf plain;
        if (!s.receive(plain, nullptr, static_cast<uint32_t>(bruk::network_chunk), false, -1)) {
            // Bytes that came in the same read as the server's close
            // notification were handed out before the session reported its
            // end, and no more bytes may come to bring that report: flushing
            // asks the session now (and throws once it has ended).
            s.send(nullptr, static_cast<uint32_t>(bruk::network_chunk), false);
            return true;
        }
        if (plain.empty())
            return false;
        write_stdout(plain.to_string());
    }
}

// False once standard input has ended.
bool forward_stdin(bruk::socket& s)
{
    char block[65536];
    const ssize_t got = ::read(0, block, sizeof block);
    if (got < 0 && errno == EINTR)
        return true;
    if (got <= 0)
        return false;
    const netbuf data = netbuf::from_buffer(block, static_cast<int>(got));
    s.send(&data, static_cast<uint32_t>(bruk::network_chunk), false);
    return true;
}

int relay(bruk::socket& s)
{
    s.set_nonblocking(true);
    bool input_open = true;
    try {
        for (;;) {
            pollfd entries[2] = {
                {s.fd, static_cast<short>(POLLIN | (s.send_queue.empty() ? 0 : POLLOUT)), 0},
                {input_open ? 0 : -1, POLLIN, 0},
            };
            if (::poll(entries, 2, 1000) < 0 && errno != EINTR)
                throw bruk::exception::function("poll");
            if (entries[0].revents & POLLOUT)
                s.send(nullptr, static_cast<uint32_t>(bruk::network_chunk), false);
            if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) && !drain_socket(s))
                return 0;
            if (input_open && (entries[1].revents & (POLLIN | POLLHUP | POLLERR)))
                input_open = forward_stdin(s);
        }
    } catch (const bruk::exception& e) {
        return await_close(s, e);
    }
}

}  // namespace

int cmd_tls(const args_t& args)
{
    if (args.size() < 2 || args.size() > 3 || args[0] != "connect")
        throw usage_error("usage: tls connect HOST:PORT [PINNED_CERT]");
    if (args[1].find(':') == std::string::npos)
        throw usage_error("tls connect needs HOST:PORT");
    const bruk::object<bruk::socket> s(new bruk::socket(bruk::socket::tcp_socket, bruk::get_procid(args[1], 0)));
    s->connect(connect_seconds);
    netbuf first;
    if (args.size() == 3)
        pinned_handshake(s, args[2], first);
    else
        bruk::ssl_connect_if_supported(connect_seconds, s, first);
    write_stdout(first.to_string());
    return relay(*s.get());
}

}  // namespace brukdrv
