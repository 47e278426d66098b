// A live HTTP tunnel fed by a hostile server behind a scripted web proxy on a
// loopback port of its own (through a proxy, so that a "Server" field in an
// answer never sends a leg anywhere else). The input, split at zero bytes, is
// the answer to the first POST leg ("" for none), then the answers to the GET
// legs in order; a GET leg past the last answer is closed unanswered, which
// ends the tunnel. Every GET answer goes out whole and its stream ends; POST
// legs stay open. Of an accepted first GET answer only the head goes out at
// once; its body and the end of its stream follow once the first POST leg had
// a moment to come in after its head (or a grace time passed). A tunnel that
// breaks before its first POST leg is in makes connect wait out its whole
// time-out, and a GET leg that follows a complete first body would otherwise
// take the legs' shared authentication turn before the POST leg does.
//
// The downstream bytes must be the bodies of the GET answers the tunnel
// accepted (a 200 head), in order: of each body at least the part within its
// Content-Length and at most all of it. Once the tunnel came up and broke
// with no POST answer in play, every accepted answer must have been
// delivered; the sink hears of the break at most once.
#include "fuzz_support.h"
#include "support/loopback.h"
#include "support/recording_sink.h"

#include "base/bruk_exception.h"
#include "transport/bruk_httpt.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using test_support::recording_sink;

// The answer's head is whole and says 200 (the tunnel takes it); the bytes
// after it are left in body.
bool head_accepted(const std::string& answer, xstd::http& head, std::string& body)
{
    head.is_request = false;
    netbuf rest;
    try {
        if (!head.push(netbuf::from_string(answer), rest) || head.status != 200)
            return false;
    } catch (const bruk::exception&) {
        return false;
    }
    body = rest.to_string();
    return true;
}

// One input's proxy: answers each leg once its request head is in.
class scripted_proxy {
public:
    scripted_proxy(std::string post, std::vector<std::string> gets)
        : post_answer(std::move(post)), get_answers(std::move(gets))
    {
        listener = test_support::listen_loopback(port);
        server = std::thread([this] { serve(); });
    }
    ~scripted_proxy()
    {
        stop = true;
        server.join();
        for (const leg& each : legs)
            fuzz::close_abortively(each.fd);
        ::close(listener);
    }
    scripted_proxy(const scripted_proxy&) = delete;
    scripted_proxy& operator=(const scripted_proxy&) = delete;

    int port = 0;

private:
    struct leg {
        int fd;
        std::string head;
        bool answered = false;
        bool closed = false;
        // The first GET leg, its head answered, whose body is still to go out
        // and whose stream is still to end.
        bool ending = false;
        std::string body_to_send;
        std::chrono::steady_clock::time_point grace_end{};
    };

    void serve()
    {
        while (!stop) {
            std::vector<pollfd> waits{{listener, POLLIN, 0}};
            std::vector<size_t> polled;
            for (size_t i = 0; i < legs.size(); ++i) {
                if (!legs[i].closed) {
                    waits.push_back({legs[i].fd, POLLIN, 0});
                    polled.push_back(i);
                }
            }
            const int ready = ::poll(waits.data(), waits.size(), 2);
            end_first_get();
            if (ready <= 0)
                continue;
            if (waits[0].revents) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    legs.push_back({fd, {}, false, false, false, {}, {}});
            }
            for (size_t i = 1; i < waits.size(); ++i)
                if (waits[i].revents)
                    read_leg(legs[polled[i - 1]]);
        }
    }

    void read_leg(leg& l)
    {
        char piece[16384];
        const ssize_t got = ::recv(l.fd, piece, sizeof piece, 0);
        l.closed = got <= 0;
        if (l.closed || l.answered)
            return;
        l.head.append(piece, static_cast<size_t>(got));
        if (l.head.find("\r\n\r\n") == std::string::npos)
            return;
        l.answered = true;
        const auto now = std::chrono::steady_clock::now();
        if (l.head.compare(0, 5, "POST ") == 0) {
            if (posts++ == 0) {
                first_post_in = now + std::chrono::milliseconds(5);
                test_support::send_while_taken(l.fd, post_answer);
            }
            return;
        }
        const size_t index = gets++;
        const std::string answer = index < get_answers.size() ? get_answers[index] : std::string();
        xstd::http head;
        // Only an accepted first answer starts the first POST leg.
        if (index == 0 && head_accepted(answer, head, l.body_to_send)) {
            test_support::send_while_taken(l.fd, answer.substr(0, answer.size() - l.body_to_send.size()));
            l.ending = true;
            l.grace_end = now + std::chrono::milliseconds(500);
            return;
        }
        test_support::send_while_taken(l.fd, answer);
        ::shutdown(l.fd, SHUT_WR);
    }

    void end_first_get()
    {
        const auto now = std::chrono::steady_clock::now();
        for (leg& each : legs) {
            if (each.ending && now >= (posts > 0 ? first_post_in : each.grace_end)) {
                test_support::send_while_taken(each.fd, each.body_to_send);
                ::shutdown(each.fd, SHUT_WR);
                each.ending = false;
            }
        }
    }

    std::string post_answer;
    std::vector<std::string> get_answers;
    int listener = -1;
    std::vector<leg> legs;
    size_t gets = 0;
    int posts = 0;
    std::chrono::steady_clock::time_point first_post_in{};
    std::atomic<bool> stop{false};
    std::thread server;
};

// What a GET answer gives downstream: its body, of which at least `least`
// bytes once accepted.
struct delivery {
    std::string body;
    size_t least = 0;
};

// The Content-Length the tunnel counts down: digits only once the optional
// blanks and tabs around a field value are gone, at most ten, capped at the
// unknown length; anything else is the unknown length.
long long counted_length(std::string text)
{
    const size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return bruk::httpt::unknown_length;
    return std::min<long long>(std::stoll(text), bruk::httpt::unknown_length);
}

// The answers the tunnel accepts, in order, up to the first it refuses.
std::vector<delivery> accepted(const std::vector<std::string>& answers)
{
    std::vector<delivery> out;
    for (const std::string& answer : answers) {
        xstd::http head;
        std::string body;
        if (!head_accepted(answer, head, body))
            break;
        const long long length = counted_length(head.get_field("Content-Length"));
        out.push_back({body, static_cast<size_t>(std::min<long long>(length, static_cast<long long>(body.size())))});
        if (static_cast<long long>(body.size()) < length)
            break;
    }
    return out;
}

// The stream is a beginning of the bodies in order, each cut to between its
// least and its whole length.
bool consistent(const std::string& stream, const std::vector<delivery>& bodies, size_t k, size_t at,
                std::set<std::pair<size_t, size_t>>& tried)
{
    if (at == stream.size())
        return true;
    if (k == bodies.size() || !tried.insert({k, at}).second)
        return false;
    const std::string& body = bodies[k].body;
    for (size_t take = body.size() + 1; take-- > bodies[k].least;) {
        const size_t seen = std::min(take, stream.size() - at);
        if (stream.compare(at, seen, body, 0, seen) != 0)
            continue;
        if (at + take >= stream.size() || consistent(stream, bodies, k + 1, at + take, tried))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_in_private_home("tunnel_live");
    fuzz::input in(data, size);
    const std::string post_answer = in.field();
    std::vector<std::string> get_answers;
    while (!in.empty())
        get_answers.push_back(in.field());

    bruk::object<recording_sink> sink(new recording_sink);
    bool came_up = false;
    {
        const scripted_proxy proxy(post_answer, get_answers);
        const bruk::object<bruk::httpt> tunnel(
            new bruk::httpt(bruk::object<rptTransportSink>(sink), bruk::object<bruk::httpt_password>(), 0));
        try {
            tunnel->connect(1, 7615, "tunnel.example:7615", "127.0.0.1:" + std::to_string(proxy.port),
                            "tunnel.example");
            came_up = true;
        } catch (const bruk::exception&) {
        }
        // Every GET leg ends its stream, so the tunnel breaks on its own.
        for (int i = 0; came_up && i < 2000 && sink->broken_calls() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fuzz::expect(!came_up || sink->broken_calls() == 1, "a tunnel that came up did not break once");
        tunnel->disconnect();
    }
    fuzz::expect(sink->broken_calls() <= 1, "the break was told more than once");

    const std::string stream = sink->stream();
    const std::vector<delivery> bodies = accepted(get_answers);
    std::set<std::pair<size_t, size_t>> tried;
    fuzz::expect(consistent(stream, bodies, 0, 0, tried), "the downstream bytes are not the accepted bodies");
    if (came_up && post_answer.empty()) {
        size_t least = 0;
        for (const delivery& each : bodies)
            least += each.least;
        fuzz::expect(stream.size() >= least, "an accepted body was not delivered");
    }
    return 0;
}
