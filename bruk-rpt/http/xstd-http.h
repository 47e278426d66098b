// xstd::http: one HTTP request or response head (start line and header
// fields, never a body), read incrementally from a byte stream by push() and
// written in wire form by pop().
//
// The record is a plain value: its fields are public, and copying copies all
// of them (buffered bytes are shared, not duplicated). The buffer table must
// be installed (bruk::init_netbuf) before a record is made. A record belongs
// to one thread at a time. It reads a request unless is_request is cleared
// before the first push().
//
// Header fields are kept in a map ordered byte by byte by the name as stored,
// so pop() always writes them sorted by that name. Names that come off the
// wire are stored in canonical form ("content-length" -> "Content-Length");
// set_field() stores the name exactly as given.
//
// Outside input is bounded: a head longer than http_max_head_bytes (every byte
// up to and including the line feed of the empty line) or with more than
// http_max_fields field lines is refused.
//
// Failures: push() throws bruk::exception "/xstd/http/parse:HTTP header parse
// error" on a malformed or oversized head, and again on every later push() of
// that record. Nothing else here throws beyond running out of memory.
//
// The phrase table g_http_error_codes is filled once at start-up by
// http_init_error_codes(), before any other thread writes a head; afterwards it
// is only read.
#pragma once

#include "base/bruk_netbuf.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xstd {

inline constexpr int http_max_head_bytes = 65536;
inline constexpr int http_max_fields = 100;

class http {
public:
    using field_map = std::map<std::string, std::vector<std::string>>;

    // 0 = expecting the start line, 1 = reading fields, -2 = head complete,
    // -1 = failed.
    int state = 0;
    // Received bytes not yet parsed; never holds a line feed between calls.
    netbuf buffer;
    std::string version;
    bool is_request = true;
    std::string method;
    std::string uri;
    int status = 0;
    std::string reason;
    field_map fields;

    // The first value of the first field whose name matches ignoring case,
    // skipping fields without values; empty when there is none.
    std::string get_field(const std::string& name) const;
    // Replaces every field of that name (ignoring case) by one field stored
    // under the name exactly as given, holding the one value.
    void set_field(const std::string& name, const std::string& value);
    // Removes every field of that name (ignoring case) and every field that
    // holds no value.
    void erase_field(const std::string& name);

    // Parses more bytes. Returns true once the head is complete; rest then
    // receives the bytes that follow the head (on later calls, all of data).
    bool push(const netbuf& data, netbuf& rest);
    // Appends the head in wire form: the start line, the field lines in map
    // order under canonical names, and the empty line.
    void pop(netbuf& out) const;
    // The head as pop() writes it, except that Authorization and
    // Proxy-Authorization values keep only their scheme word followed by
    // "<redacted>": the form to use wherever a head is logged.
    std::string pop_redacted() const;

private:
    [[noreturn]] void fail();
    void parse_line(const std::string& line);
    void parse_start_line(const std::string& line);
    void parse_field_line(const std::string& line);
    std::string written(bool redact) const;

    // Bytes of the head consumed so far (line feeds included) and field
    // lines read, for the limits on outside input.
    int m_head_bytes = 0;
    int m_field_lines = 0;
};

// A request for method and uri with the version "HTTP/<major>.<minor>".
http get_http_request(const std::string& method, const std::string& uri, int major, int minor);

// The first character and every character after a "-" upper-cased.
std::string get_http_field_canon(const std::string& name);

// The table phrase for status; when none, "OK" for 1xx and 2xx, "Redirect"
// for 3xx, "Error" for 4xx and 5xx, else empty.
std::string get_http_response_text(int status);

// Reason phrases by status code; null until http_init_error_codes() runs.
extern std::unique_ptr<std::map<int, std::string>> g_http_error_codes;

// Creates the phrase table when there is none and (re)writes its entries.
void http_init_error_codes();

}  // namespace xstd
