// A web server's or proxy's answers to the tunnel's requests, from hostile
// bytes: the head get_response reads and the body finish_resp drains, over a
// socket whose other end holds the bytes and then closes (a socket pair
// handed out by the socket factory hook, so nothing touches the network).
// The first byte's low bit picks whether the body is kept. The head read
// must be the head the parser reads from the same bytes; a body with a
// length must be exactly the bytes after the head, and a body short of it
// must fail; a chunked body can only be shorter than what carried it; the
// bytes left over are the ones that follow what was taken.
#include "fuzz_support.h"

#include "bruk_exception.h"
#include "bruk_http_response.h"
#include "bruk_make_socket.h"
#include "xstd-text.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// The far end of the last socket made.
int peer = -1;

int socket_pair(int, int, int, bruk::socket_open_fn, bruk::socket_close_fn)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        fuzz::fail("cannot make a socket pair");
    peer = ends[1];
    return ends[0];
}

// The far end's bytes, then the end of the stream.
bruk::object<bruk::socket> answering(const std::string& bytes)
{
    bruk::x_make_socket = &socket_pair;
    bruk::object<bruk::socket> sock(new bruk::socket(bruk::socket::tcp_socket, tIProcessId(0x7F000001, 80)));
    bruk::x_make_socket = nullptr;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(peer, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            fuzz::fail("cannot fill the socket pair");
        done += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    return sock;
}

// A whole non-negative decimal number of at most 18 digits, or -1.
long long plain_length(const std::string& field)
{
    const std::string digits = xstd::trim(" \t", field);
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

void check_body(xstd::http& head, const bruk::object<bruk::socket>& sock, const std::string& after_head,
                netbuf& buffer, bool keep)
{
    const std::string before = buffer.to_string();
    netbuf body;
    bool delimited = false;
    try {
        delimited = bruk::finish_resp(false, 5, head, sock, buffer, keep ? &body : nullptr);
    } catch (const bruk::exception&) {
        return;
    }
    fuzz::expect(keep || body.empty(), "a body was kept when not asked for");
    const std::string left = buffer.to_string();
    const bool chunked = xstd::lc(head.get_field("Transfer-Encoding")).find("chunked") != std::string::npos;
    if (chunked) {
        fuzz::expect(delimited, "a chunked body is not delimited");
        fuzz::expect(static_cast<size_t>(body.size()) < after_head.size(), "a chunked body outgrew its chunks");
        fuzz::expect(after_head.find(left) != std::string::npos, "the bytes left are not from the answer");
        return;
    }
    const long long length = plain_length(head.get_field("Content-Length"));
    fuzz::expect(delimited == (length >= 0), "a body is delimited without a length");
    if (length < 0) {
        fuzz::expect(left == before && body.empty(), "an undelimited body was read");
        return;
    }
    fuzz::expect(static_cast<size_t>(length) <= after_head.size(), "a body short of its length was taken");
    fuzz::expect(left == after_head.substr(static_cast<size_t>(length), left.size()),
                 "the bytes left do not follow the body");
    if (keep)
        fuzz::expect(body.to_string() == after_head.substr(0, static_cast<size_t>(length)),
                     "the body is not the bytes after the head");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_in_private_home("tunnel_resp");
    fuzz::input in(data, size);
    const bool keep = (in.byte() & 1) != 0;
    const std::string bytes = in.rest();

    xstd::http expected;
    expected.is_request = false;
    netbuf expected_rest;
    bool parses = false;
    try {
        parses = expected.push(netbuf::from_string(bytes), expected_rest);
    } catch (const bruk::exception&) {
    }

    const bruk::object<bruk::socket> sock = answering(bytes);
    xstd::http request;
    request.is_request = true;
    request.method = "GET";
    request.uri = "/webaccess/00";
    netbuf buffer;
    xstd::http head;
    try {
        head = bruk::get_response(false, 5, sock, request, buffer, netbuf());
    } catch (const bruk::exception&) {
        fuzz::expect(!parses, "an answer the parser reads was refused");
        sock->close();
        ::close(peer);
        return 0;
    }
    fuzz::expect(parses, "an answer the parser refuses was taken");
    fuzz::expect(head.status == expected.status && head.fields == expected.fields,
                 "the answer read is not the one parsed");
    const std::string after_head = expected_rest.to_string();
    fuzz::expect(buffer.to_string() == after_head.substr(0, static_cast<size_t>(buffer.size())),
                 "the bytes after the head are not the ones parsed");
    check_body(head, sock, after_head, buffer, keep);
    sock->close();
    ::close(peer);
    return 0;
}
