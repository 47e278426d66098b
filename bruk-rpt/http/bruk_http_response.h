// Request/answer exchange over a blocking bruk::socket for the HTTP tunnel
// and proxy authentication: send a head (and a body), read the answer's head,
// and drain the answer's body.
//
// The caller owns the socket handle and the rest buffer (bytes received after
// the head, kept for the next reader); one thread uses them at a time. One
// exchange (a request, its answer's head and its body) has one deadline,
// taken when it starts; every receive waits only for the time left, so a
// peer that sends a byte now and then cannot stretch the exchange. Failures
// throw bruk::exception: receive_timeout_e ("Receive timed out") once the
// deadline has passed, ":Error in 'get_response'" / ":Error in 'finish_resp'"
// when the peer closes early, the socket's own errors otherwise, and the head
// parser's error for a malformed or oversized head. Only when verbose is anything logged: heads in
// redacted form, sent bodies and received bytes beyond a head by their count.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "http/xstd-http.h"
#include "net/bruk_socket.h"

#include <cstdint>
#include <string>

namespace bruk {

// The end of one exchange on the monotonic clock. A plain value; any thread.
class exchange_deadline {
public:
    // timeout seconds from now.
    explicit exchange_deadline(long timeout);
    // Milliseconds left; 0 once the deadline has passed.
    long long left_ms() const;

private:
    long long m_end;
};

// Sends the request's head (logged redacted when verbose).
void send_head(bool verbose, const object<socket>& sock, const xstd::http& request);

// Sends the request (with "Content-Length" set when body is not empty) and
// returns the answer's head.
xstd::http get_response(bool verbose, const exchange_deadline& deadline, const object<socket>& sock,
                        xstd::http request, netbuf& buffer, const netbuf& body);

// Reads the answer's body: the "Content-Length" count (nothing for 0 or a
// value that is not a number), or the chunks of a "chunked" body. Body bytes
// go to *body when it is given. Returns false when the body length is not
// delimited (no length, not chunked), so the connection cannot carry another
// request.
bool finish_resp(bool verbose, const exchange_deadline& deadline, xstd::http& response, const object<socket>& sock,
                 netbuf& buffer, netbuf* body);

// A Content-Length value: a whole non-negative decimal number (blanks and
// tabs around it allowed, at most 18 digits), or -1 for anything else.
int64_t parse_length(const std::string& text);

// Sends the bytes in network_chunk pieces on a blocking socket.
void send_all(const object<socket>& sock, const netbuf& data);

}  // namespace bruk
