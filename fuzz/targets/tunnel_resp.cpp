// A web server's or proxy's answers to the tunnel's requests, from hostile
// bytes, sent by a scripted proxy on a loopback port that then ends the
// stream. The first byte picks what reads them:
// - get_response and finish_resp (bit 1 clear; bit 0 keeps the body): the
//   head read must be the head the parser reads from the same bytes; a body
//   with a length must be exactly the bytes after the head, and a body short
//   of it must fail; a chunked body can only be shorter than what carried it;
//   the bytes left over are the ones that follow what was taken;
// - make_auth for a GET or (bit 2) a CONNECT, answering a proxy's
//   challenges (the answers on successive connections split at zero bytes):
//   it returns only a 200 answer, and no log line shows the
//   password or the Basic credentials unless the proxy sent them itself.
#include "fuzz_support.h"
#include "support/loopback.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/xstd-text-b64.h"
#include "base/xstd-text.h"
#include "http/bruk_http_auth.h"
#include "http/bruk_http_response.h"
#include "net/bruk_socket_make.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const user = "fuzz-user";
const char* const password = "pw-s3cr3t-xyz";

// Every socket the library makes closes abortively (see set_abortive).
std::atomic<int> sockets_made{0};

int abortive_socket(int family, int type, int protocol, bruk::socket_open_fn, bruk::socket_close_fn)
{
    const int fd = ::socket(family, type, protocol);
    if (fd >= 0)
        fuzz::set_abortive(fd);
    ++sockets_made;
    return fd;
}

// A proxy on a loopback port of its own that answers the n-th connection of
// an input with the n-th answer (nothing past the last one) and then ends
// its side of the stream; the requests are never read.
class scripted_proxy {
public:
    scripted_proxy()
    {
        listener = test_support::listen_loopback(port);
        std::thread([this] { serve(); }).detach();
    }

    void begin(std::vector<std::string> script)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        answers = std::move(script);
        answered = 0;
    }
    // Waits until every connection made has had its answer, then drops them.
    void end(int connections)
    {
        std::unique_lock<std::mutex> hold(mutex);
        if (!changed.wait_for(hold, std::chrono::seconds(5), [&] { return answered >= connections; }))
            fuzz::fail("a connection to the proxy was not answered");
        for (const int fd : open)
            ::close(fd);
        open.clear();
    }

    int port = 0;

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string bytes;
            {
                const std::lock_guard<std::mutex> hold(mutex);
                if (static_cast<size_t>(answered) < answers.size())
                    bytes = answers[static_cast<size_t>(answered)];
            }
            test_support::send_while_taken(fd, bytes);
            ::shutdown(fd, SHUT_WR);
            const std::lock_guard<std::mutex> hold(mutex);
            open.push_back(fd);
            ++answered;
            changed.notify_all();
        }
    }

    int listener = -1;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> answers;
    std::vector<int> open;
    int answered = 0;
};

scripted_proxy& proxy()
{
    static auto* made = new scripted_proxy;
    return *made;
}

// One input's exchange with the proxy: a socket connected to it, and every
// connection made meanwhile answered and closed at the end.
class proxy_scope {
public:
    explicit proxy_scope(std::vector<std::string> answers) : endpoint(0x7F000001, proxy().port)
    {
        proxy().begin(std::move(answers));
        sockets_made = 0;
        bruk::x_make_socket = &abortive_socket;
        sock = bruk::object<bruk::socket>(new bruk::socket(bruk::socket::tcp_socket, endpoint));
        sock->connect(5);
    }
    ~proxy_scope()
    {
        sock->close();
        bruk::x_make_socket = nullptr;
        proxy().end(sockets_made);
    }
    proxy_scope(const proxy_scope&) = delete;
    proxy_scope& operator=(const proxy_scope&) = delete;

    tIProcessId endpoint;
    bruk::object<bruk::socket> sock;
};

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
        delimited = bruk::finish_resp(false, bruk::exchange_deadline(5), head, sock, buffer, keep ? &body : nullptr);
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

void check_answer(const std::string& bytes, bool keep)
{
    xstd::http expected;
    expected.is_request = false;
    netbuf expected_rest;
    bool parses = false;
    try {
        parses = expected.push(netbuf::from_string(bytes), expected_rest);
    } catch (const bruk::exception&) {
    }

    const proxy_scope exchange({bytes});
    xstd::http request;
    request.is_request = true;
    request.method = "GET";
    request.uri = "/webaccess/00";
    netbuf buffer;
    xstd::http head;
    try {
        head = bruk::get_response(false, bruk::exchange_deadline(5), exchange.sock, request, buffer, netbuf());
    } catch (const bruk::exception&) {
        fuzz::expect(!parses, "an answer the parser reads was refused");
        return;
    }
    fuzz::expect(parses, "an answer the parser refuses was taken");
    fuzz::expect(head.status == expected.status && head.fields == expected.fields,
                 "the answer read is not the one parsed");
    const std::string after_head = expected_rest.to_string();
    fuzz::expect(buffer.to_string() == after_head.substr(0, static_cast<size_t>(buffer.size())),
                 "the bytes after the head are not the ones parsed");
    check_body(head, exchange.sock, after_head, buffer, keep);
}

class fixed_password : public bruk::httpt_password {
public:
    void httpt_password_event(bool, const std::string&, std::string& user_out, std::string& password_out) override
    {
        user_out = user;
        password_out = password;
    }
};

// Runtime threads log too, so the lines are kept under a lock.
std::mutex logged_mutex;
std::vector<std::string> logged;

void log_line(const char* line)
{
    const std::lock_guard<std::mutex> hold(logged_mutex);
    logged.emplace_back(line);
}

std::vector<std::string> logged_lines()
{
    const std::lock_guard<std::mutex> hold(logged_mutex);
    return logged;
}

void check_auth(const std::vector<std::string>& answers, bool connect)
{
    bruk::auth_param ap;
    ap.provider = bruk::object<bruk::httpt_password>(new fixed_password);
    ap.timeout = 5;
    ap.host = "host";
    ap.domain = "domain";
    xstd::http request;
    request.is_request = true;
    request.method = connect ? "CONNECT" : "GET";
    request.uri = connect ? "127.0.0.1:443" : "/webaccess/00";
    netbuf buffer;

    {
        const std::lock_guard<std::mutex> hold(logged_mutex);
        logged.clear();
    }
    bruk::errlog::set_logline_callback_all(&log_line);
    {
        proxy_scope exchange(answers);
        try {
            const xstd::http answer = bruk::make_auth(&ap, exchange.endpoint, exchange.sock, request, buffer);
            fuzz::expect(answer.status == 200, "an answer other than 200 was accepted");
        } catch (const bruk::exception&) {
        }
    }
    bruk::errlog::set_logline_callback_all([](const char*) {});

    const std::string basic = xstd::encode_base64(std::string(user) + ":" + password, xstd::base64_encoding).to_string();
    std::string sent;
    for (const std::string& answer : answers)
        sent += answer;
    const std::vector<std::string> lines = logged_lines();
    for (const std::string& secret : {std::string(password), basic}) {
        if (sent.find(secret) != std::string::npos)
            continue;
        for (const std::string& line : lines)
            fuzz::expect(line.find(secret) == std::string::npos, "a log line shows the credentials");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_in_private_home("tunnel_resp");
    fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    if ((mode & 2) == 0)
        check_answer(in.rest(), (mode & 1) != 0);
    else {
        std::vector<std::string> answers;
        while (!in.empty())
            answers.push_back(in.field());
        check_auth(answers, (mode & 4) != 0);
    }
    return 0;
}
