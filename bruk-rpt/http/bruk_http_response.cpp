#include "http/bruk_http_response.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_time.h"
#include "base/xstd-text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <poll.h>

namespace bruk {

namespace {

// A chunk-size line or trailer line longer than this is not a sane answer.
constexpr int max_line = 8192;
constexpr int drain_piece = 8000;

// One read of at most max bytes within the time left; the peer closing is
// the failure of `who`. A signal does not end the wait early.
netbuf receive_piece(const exchange_deadline& deadline, const object<socket>& sock, int max, const char* who)
{
    for (;;) {
        const long long left = deadline.left_ms();
        if (left <= 0)
            throw exception(receive_timeout_e);
        pollfd entry{sock->fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            throw exception::function(who);
    }
    netbuf got;
    // The socket is readable, so the read does not wait; a TLS filter's wait
    // for a record's rest gets the whole seconds left, at least one.
    const long seconds = static_cast<long>(std::max<long long>(1, (deadline.left_ms() + 999) / 1000));
    sock->receive(got, nullptr, static_cast<uint32_t>(max), false, seconds);
    if (got.empty())
        throw exception::function(who);
    return got;
}

// Receives one more piece into buffer.
void receive_more(bool verbose, const exchange_deadline& deadline, const object<socket>& sock, netbuf& buffer,
                  int max, const char* who)
{
    const netbuf got = receive_piece(deadline, sock, max, who);
    if (verbose)
        fmt_dbg("received", true).fmt_verbose("%1% bytes", got.size());
    buffer.append(got);
}

// Moves up to `count` bytes from the front of buffer to *body (or drops them),
// reading more as needed.
void drain(bool verbose, const exchange_deadline& deadline, const object<socket>& sock, netbuf& buffer, int64_t count,
           netbuf* body)
{
    while (count > 0) {
        if (buffer.empty())
            receive_more(verbose, deadline, sock, buffer,
                         static_cast<int>(std::min<int64_t>(count, drain_piece)), "finish_resp");
        const int take = static_cast<int>(std::min<int64_t>(count, buffer.size()));
        if (body)
            body->append(netbuf(buffer, 0, take));
        buffer.erase_front(take);
        count -= take;
    }
}

std::string read_line(bool verbose, const exchange_deadline& deadline, const object<socket>& sock, netbuf& buffer)
{
    int at = buffer.find('\n', max_line);
    while (at < 0) {
        if (buffer.size() >= max_line)
            throw exception::function("finish_resp");
        receive_more(verbose, deadline, sock, buffer, drain_piece, "finish_resp");
        at = buffer.find('\n', max_line);
    }
    std::string line(static_cast<size_t>(at + 1), '\0');
    buffer.take_front(line.data(), at + 1);
    return xstd::trim("\r\n", line);
}

int64_t parse_chunk_size(const std::string& line)
{
    const std::string hex = xstd::trim(" \t", line.substr(0, line.find(';')));
    if (hex.empty() || hex.size() > 15 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw exception::function("finish_resp");
    return std::stoll(hex, nullptr, 16);
}

void drain_chunked(bool verbose, const exchange_deadline& deadline, const object<socket>& sock, netbuf& buffer,
                   netbuf* body)
{
    while (true) {
        const int64_t size = parse_chunk_size(read_line(verbose, deadline, sock, buffer));
        if (size == 0)
            break;
        drain(verbose, deadline, sock, buffer, size, body);
        if (!read_line(verbose, deadline, sock, buffer).empty())
            throw exception::function("finish_resp");
    }
    // Trailer fields, then the empty line.
    while (!read_line(verbose, deadline, sock, buffer).empty()) {
    }
}

}  // namespace

exchange_deadline::exchange_deadline(long timeout) : m_end(relative_time() + static_cast<long long>(timeout) * 1000)
{
}

long long exchange_deadline::left_ms() const
{
    return std::max(0LL, m_end - relative_time());
}

int64_t parse_length(const std::string& text)
{
    const std::string digits = xstd::trim(" \t", text);
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

void send_all(const object<socket>& sock, const netbuf& data)
{
    sock->send(&data, static_cast<uint32_t>(network_chunk), false);
}

void send_head(bool verbose, const object<socket>& sock, const xstd::http& request)
{
    netbuf head;
    request.pop(head);
    if (verbose)
        fmt_dbg("send", true).fmt_verbose("[%1%]", request.pop_redacted());
    send_all(sock, head);
}

xstd::http get_response(bool verbose, const exchange_deadline& deadline, const object<socket>& sock,
                        xstd::http request, netbuf& buffer, const netbuf& body)
{
    if (!body.empty())
        request.set_field("Content-Length", std::to_string(body.size()));
    send_head(verbose, sock, request);
    if (!body.empty()) {
        if (verbose)
            fmt_dbg("send", true).fmt_verbose("[%1%]", body.size());
        send_all(sock, body);
    }

    xstd::http response;
    response.is_request = false;
    netbuf rest;
    bool complete = !buffer.empty() && response.push(buffer, rest);
    while (!complete) {
        buffer = receive_piece(deadline, sock, network_chunk, "get_response");
        complete = response.push(buffer, rest);
    }
    buffer = rest;
    // The bytes after the head may be a whole session's start: only the head
    // is logged.
    if (verbose)
        fmt_dbg("received", true).fmt_verbose("[%1%]", response.pop_redacted());
    return response;
}

bool finish_resp(bool verbose, const exchange_deadline& deadline, xstd::http& response, const object<socket>& sock,
                 netbuf& buffer, netbuf* body)
{
    if (xstd::lc(response.get_field("Transfer-Encoding")).find("chunked") != std::string::npos) {
        drain_chunked(verbose, deadline, sock, buffer, body);
        return true;
    }
    const std::string field = response.get_field("Content-Length");
    if (field.empty())
        return false;
    const int64_t length = parse_length(field);
    if (length < 0)
        return false;
    drain(verbose, deadline, sock, buffer, length, body);
    return true;
}

}  // namespace bruk
