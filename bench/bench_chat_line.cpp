// A chat line end to end through the real transport: from the moment the
// chat server starts sending a batch that holds one "!chat-line" until the
// connection registry emits chatLine for it on the GUI thread. The path is
// the console's own: socket, poller thread, TLS, multiplexer, the adapter's
// hand-over to the event loop, the line decoder and the dispatcher.
//
// The server is in-process and in C++ (the protocol end of the multiplexer
// benchmarks, answering the login and holding the long poll), so that the
// far end costs about what the round-trip benchmark's echo server costs:
// the Python chat peer would dominate the latency. It sends a line only
// while the console's "get" is held, as a real server does, and stamps the
// time just before it encrypts the batch. Reports the median and the 99th
// percentile over all lines of the run; bench/compare sets the 99th against
// the multiplexer's own round trip. bm_chat_line_gated goes on until the
// layout gate has measured the line and hands it to the window.
#include "bench_qt_app.h"
#include "loopback_peer.h"
#include "muxv2_server_end.h"
#include "no_secrets.h"

#include "base/bruk_packet.h"
#include "model/tovani_autotransport.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"
#include "model/tovani_layout_gate.h"
#include "support/loopback.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Lines as the server sends them: percent-encoded, each ended by CR LF.
std::string encode_lines(const std::vector<std::string>& lines)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::string& line : lines) {
        for (const unsigned char c : line) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

// The chat server for one console on a loopback listener, on a thread of
// its own: logs in any user with its own chat "ch1", then sends one
// "!chat-line" for each line() call, each as the answer to a held "get".
class chat_server {
public:
    chat_server()
    {
        int free_port = 0;
        listener = test_support::listen_loopback(free_port);
        port = static_cast<uint16_t>(free_port);
        wake = ::eventfd(0, EFD_NONBLOCK);
        if (wake < 0) {
            ::close(listener);
            throw std::runtime_error("listener");
        }
        worker = std::thread([this] { serve(); });
    }
    ~chat_server()
    {
        stop = true;
        line();
        worker.join();
        ::close(listener);
        ::close(wake);
    }
    chat_server(const chat_server&) = delete;
    chat_server& operator=(const chat_server&) = delete;

    // Asks for one more chat line (any thread).
    void line()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }

    uint16_t port = 0;
    std::atomic<clock_type::rep> sent_at{0};  // when the last line's batch began to go out
    std::atomic<bool> failed{false};

private:
    void serve()
    {
        const int fd = bench::accept_one(listener, 20000);
        if (fd < 0)
            return;
        bench::muxv2_server_end end(bench::server_identity::shared());
        end.on_payload = [&](long long channel, netbuf& payload, std::string& out) {
            if (end.opened[channel] == "KVOTOVANI")
                on_main(end, channel, payload, out);
        };
        std::vector<char> block(65536);
        std::string out;
        try {
            while (!stop) {
                pollfd ready[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
                if (::poll(ready, 2, 1000) <= 0)
                    continue;
                if (ready[1].revents & POLLIN) {
                    uint64_t count = 0;
                    if (::read(wake, &count, sizeof count) == sizeof count)
                        wanted += count;
                }
                if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = ::read(fd, block.data(), block.size());
                    if (got <= 0)
                        break;
                    end.feed(std::string(block.data(), static_cast<size_t>(got)), out);
                }
                pump(end, out);
                if (!out.empty() &&
                    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
                    break;
                out.clear();
            }
        } catch (const std::exception&) {
            failed = true;
        }
        ::close(fd);
    }

    void on_main(bench::muxv2_server_end& end, long long channel, netbuf& payload, std::string& out)
    {
        main_channel = channel;
        std::string word;
        bruk_packet<std::string>::pop(payload, word);
        if (word == "init") {
            send(end, "login-result", "ok", out);
            queued.push_back(encode_lines({"!clear", "me", "", "11", "chat", "!domain-user", "me", "nick", "Me", "",
                                           "!domain-user-chats", "me", "ch1", "", "!start-chat", "ch1", ""}));
        } else if (word == "get") {
            ++held;
        }
    }

    void pump(bench::muxv2_server_end& end, std::string& out)
    {
        while (held > 0 && !queued.empty()) {
            --held;
            send(end, "get", queued.front(), out);
            queued.erase(queued.begin());
        }
        if (held > 0 && wanted > 0 && queued.empty()) {
            --held;
            --wanted;
            const std::string batch = encode_lines({"!chat-line", "ch1", "How long does delivery take?",
                                                    std::to_string(++lines_sent + 1700000000), "c1", "0"});
            sent_at = clock_type::now().time_since_epoch().count();
            send(end, "get", batch, out);
        }
    }

    void send(bench::muxv2_server_end& end, const std::string& word, const std::string& data, std::string& out)
    {
        netbuf message;
        xstd::packet_push(message, word, data);
        end.send(main_channel, message, out);
    }

    int listener = -1;
    int wake = -1;
    std::atomic<bool> stop{false};
    std::thread worker;
    // The server thread's own:
    long long main_channel = 0;
    int held = 0;
    uint64_t wanted = 0;
    long long lines_sent = 0;
    std::vector<std::string> queued;
};

// Runs the event loop, sleeping while it has nothing to do, until `done`
// holds or 20 s pass; true when it held.
template <typename Done>
bool run_until(Done done)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(std::chrono::seconds(20));
    while (!done()) {
        if (!limit.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// gated: until the layout gate hands the line to the window, as the chat
// tabs take it (model/tovani_layout_gate.h).
void chat_lines(benchmark::State& state, bool gated)
{
    // Measuring a line lays it out: fonts need a GUI application.
    bench::ensure_offscreen_application<QGuiApplication>("bench_chat_line");
    chat_server server;
    auto registry = std::make_unique<KvoTovani::Connections>(std::make_unique<bench::no_secrets>());
    auto* status = new KvoTovani::ConnectionStatus();
    auto* connection = new KvoTovani::Connection(status);
    connection->server = QStringLiteral("127.0.0.1:%1/direct").arg(server.port);
    connection->user = QStringLiteral("me");
    connection->password = QStringLiteral("pw");
    const int id = registry->addConnection(connection, 0);
    status->setId(id);
    KvoTovani::ConnectionState* connection_state = registry->connection_state(id);
    connection_state->status = KvoTovani::ConnectionState::Status::Available;
    registry->handleStatus();

    clock_type::time_point arrived;
    size_t lines = 0;
    QObject::connect(registry.get(), &KvoTovani::Connections::chatLine, registry.get(),
                     [&](int, const QString& chat, const QDateTime&, const QString& html) {
                         if (!gated) {
                             arrived = clock_type::now();
                             ++lines;
                             return;
                         }
                         KvoTovani::layoutGate().submit(chat, html, KvoTovani::LayoutWidths(), registry.get(),
                                                        [&](const KvoTovani::GatedHtml&) {
                                                            arrived = clock_type::now();
                                                            ++lines;
                                                        });
                     });
    if (!run_until(
            [&] { return connection_state->logged_in && connection_state->mychats.contains(QStringLiteral("ch1")); })) {
        state.SkipWithError("the console did not log in");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const size_t before = lines;
        server.line();
        if (!run_until([&] { return lines > before || server.failed; }) || server.failed) {
            state.SkipWithError("the chat line did not arrive");
            break;
        }
        const clock_type::time_point sent{clock_type::duration(server.sent_at.load())};
        micros.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
    }
    registry.reset();
    // The adapters end on the event loop; none may outlive the registry's server.
    run_until([] { return KvoTovani::AutoTransport::count.load() == 0; });
    bench::report_latencies(state, micros);
}

void bm_chat_line(benchmark::State& state)
{
    chat_lines(state, false);
}

void bm_chat_line_gated(benchmark::State& state)
{
    chat_lines(state, true);
}

}  // namespace

BENCHMARK(bm_chat_line)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_chat_line_gated)->Iterations(5000)->UseRealTime()->Unit(benchmark::kMicrosecond);
