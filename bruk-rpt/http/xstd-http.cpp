/*
 * Parses an HTTP head fed in pieces of any size and writes one back as text, with credentials
 * hidden for logs. push cuts the bytes into lines and hands them to parse_line, while `state`
 * moves from 0 (start line) to 1 (fields) to -2 (complete), or to -1 after fail. Bytes after the
 * head go back to the caller through rest. Field names are compared without regard to case. The
 * reason phrases come from a shared table that stays null until http_init_error_codes runs.
 */
#include "http/xstd-http.h"

#include "base/bruk_fmt.h"
#include "base/xstd-text.h"


namespace xstd {

// While this is null, get_http_response_text falls back to one word per status class.
std::unique_ptr<std::map<int, std::string>> g_http_error_codes;

namespace {

const std::pair<int, const char*> standard_reason_phrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

// Decides which values pop_redacted hides; a new field that carries a secret must be added here.
bool carries_credentials(const std::string& name)
{
    const std::string lowered = lc(name);
    return lowered == "authorization" || lowered == "proxy-authorization";
}

// Keeps the scheme word ("Basic", "Digest", "NTLM") so that a log still tells
// which authentication was tried; a value without one is hidden whole.
std::string redacted(const std::string& credentials)
{
    // "Basic abc" becomes "Basic <redacted>".
    const size_t space = credentials.find(' ');
    if (space == std::string::npos)
        return "<redacted>";
    return credentials.substr(0, space) + " <redacted>";
}

}  // namespace

// Returns the first value only. A missing field and one with an empty value both give an empty
// string.
std::string http::get_field(const std::string& name) const
{
    const std::string wanted = lc(name);
    for (const auto& [stored, values] : fields) {
        if (!values.empty() && lc(stored) == wanted)
            return values.front();
    }
    return {};
}

void http::set_field(const std::string& name, const std::string& value)
{
    // Erasing first removes other spellings and repeated values, so exactly one line is written
    // for the name.
    erase_field(name);
    fields[name] = {value};
}

void http::erase_field(const std::string& name)
{
    const std::string unwanted = lc(name);
    for (auto it = fields.begin(); it != fields.end();) {
        // Entries without values are dropped along the way, whatever their name.
        if (it->second.empty() || lc(it->first) == unwanted)
            it = fields.erase(it);
        else
            ++it;
    }
}

void http::fail()
{
    // Set before the throw, so that a later push fails at once instead of resuming in the middle
    // of a broken head.
    state = -1;
    XSTD_THROW("/xstd/http/parse", "HTTP header parse error");
}

// Returns true once the empty line has been read; rest is written only then. Calls after that hand
// their data back whole.
bool http::push(const netbuf& data, netbuf& rest)
{
    if (state == -1)
        fail();
    if (state == -2) {
        rest = data;
        return true;
    }
    // Between calls the buffer holds no line feed, so data without one only
    // lengthens the current line and the buffer need not be searched again.
    const int room = http_max_head_bytes - m_head_bytes - buffer.size();
    // The search stops at the room left. With 30 bytes of room, 30 bytes without a line feed are
    // buffered, while 31 fail.
    if (data.find('\n', room) < 0) {
        if (data.size() > room)
            fail();
        buffer.append(data);
        return false;
    }
    buffer.append(data);
    for (;;) {
        // A line feed past the limit is not looked for: that line is too long.
        const int line_feed = buffer.find('\n', http_max_head_bytes - m_head_bytes);
        if (line_feed < 0) {
            // The unfinished line counts towards the limit too; a head that exactly reaches it may
            // still wait for more data.
            if (m_head_bytes + buffer.size() > http_max_head_bytes)
                fail();
            return false;
        }
        // Counts the line ending as well: "HTTP/1.1 200 OK" with CR LF has its line feed at 16 and
        // adds 17.
        m_head_bytes += line_feed + 1;
        std::string line(static_cast<size_t>(line_feed), '\0');
        buffer.take_front(line.data(), line_feed);
        buffer.erase_front(1);
        // Lines that end in a bare line feed are accepted too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // An empty line ends the head only after the start line. Before that it is parsed as a
        // start line and fails for lack of pieces.
        if (state == 1 && line.empty()) {
            state = -2;
            rest = buffer;
            buffer.clear();
            return true;
        }
        parse_line(line);
    }
}

void http::parse_line(const std::string& line)
{
    if (state == 0)
        parse_start_line(line);
    else
        parse_field_line(line);
}

void http::parse_start_line(const std::string& line)
{
    const std::vector<std::string> pieces = split(" ", line);
    if (is_request) {
        // Exactly three pieces, so a URI with a raw space is rejected.
        if (pieces.size() != 3)
            fail();
        method = pieces[0];
        uri = pieces[1];
        version = pieces[2];
    } else {
        if (pieces.size() < 2)
            fail();
        version = pieces[0];
        status = bruk::destringify<int>(pieces[1]);
        // Puts a phrase of several words together again: "HTTP/1.1 404 Not Found" splits into four
        // pieces and yields "Not Found". With no phrase the reason stays empty, and written()
        // supplies one.
        reason = join(" ", std::vector<std::string>(pieces.begin() + 2, pieces.end()));
    }
    state = 1;
}

void http::parse_field_line(const std::string& line)
{
    // Counts lines, not distinct names, so repeating one field cannot get past the limit.
    if (++m_field_lines > http_max_fields)
        fail();
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        fail();
    // The canonical name gathers "content-length" and "Content-Length" under one key, with values
    // in order of arrival.
    fields[get_http_field_canon(line.substr(0, colon))].push_back(trim(" ", line.substr(colon + 1)));
}

std::string http::written(bool redact) const
{
    std::string out;
    if (is_request)
        out = method + " " + uri + " " + version;
    else
        out = version + " " + std::to_string(status) + " " + (reason.empty() ? get_http_response_text(status) : reason);
    out += "\r\n";
    for (const auto& [stored, values] : fields) {
        const std::string name = get_http_field_canon(stored);
        const bool hide = redact && carries_credentials(name);
        // Each value gets its own line; repeated fields are not joined with commas.
        for (const std::string& value : values)
            out += name + ": " + (hide ? redacted(value) : value) + "\r\n";
    }
    out += "\r\n";
    return out;
}

// Appends to out and leaves this object unchanged, so the same head can be written again.
void http::pop(netbuf& out) const
{
    out.append(written(false));
}

std::string http::pop_redacted() const
{
    return written(true);
}

http get_http_request(const std::string& method, const std::string& uri, int major, int minor)
{
    http request;
    request.method = method;
    request.uri = uri;
    request.version = "HTTP/" + std::to_string(major) + "." + std::to_string(minor);
    return request;
}

// Raises the first letter of each dash-separated word and lowers nothing: "content-length" becomes
// "Content-Length", but "ETAG" stays. Spellings can therefore still differ, which is why lookups
// compare in lower case.
std::string get_http_field_canon(const std::string& name)
{
    std::string canonical = name;
    bool word_start = true;
    for (char& c : canonical) {
        if (word_start && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        word_start = c == '-';
    }
    return canonical;
}

std::string get_http_response_text(int status)
{
    if (g_http_error_codes) {
        const std::string phrase = take(*g_http_error_codes, status);
        // An unlisted code falls through to the class word: 404 gives "Not Found" from the filled
        // table, otherwise "Error".
        if (!phrase.empty())
            return phrase;
    }
    switch (status / 100) {
    case 1:
    case 2:
        return "OK";
    case 3:
        return "Redirect";
    case 4:
    case 5:
        return "Error";
    default:
        return {};
    }
}

// May be called again: standard codes are reset and other entries stay. No lock is taken here or
// in get_http_response_text, so call it before other threads write responses.
void http_init_error_codes()
{
    if (!g_http_error_codes)
        g_http_error_codes = std::make_unique<std::map<int, std::string>>();
    for (const auto& [code, phrase] : standard_reason_phrases)
        (*g_http_error_codes)[code] = phrase;
}

}  // namespace xstd
