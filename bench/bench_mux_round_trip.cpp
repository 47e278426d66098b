// Round trip of 64-byte messages over loopback: through the multiplexer and
// TLS (client: rptMux on rptSocket; far end: an in-process C++ echo server
// speaking the needed part of the protocol, so that the far end costs about
// what a plain echo costs) against a plain TLS echo with the same suite
// (socat, with a blocking TLS-library client in this process). A round trip
// ends when the echo reaches the application: for ours that is the sink's
// callback on the poller thread (where an application handles its data),
// not the later wake-up of the thread that sends the next message. Both report
// the median and the 99th percentile of every round trip of the run, and how
// many took 30 ms or more: a delayed-acknowledgement stall (Nagle) shows up
// there as about 40 ms.
#include "arrival_sink.h"
#include "base/bruk_lock.h"
#include "base/bruk_object.h"
#include "bench_home.h"
#include "loopback_peer.h"
#include "muxv2_server_end.h"
#include "net/bruk_rptsocket.h"
#include "net/bruk_socket.h"
#include "support/loopback.h"
#include "transport/bruk_rptmux.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using clock_type = bench::arrival_sink::clock_type;
constexpr size_t message_bytes = 64;

void report(benchmark::State& state, std::vector<double>& micros)
{
    bench::report_latencies(state, micros);
    if (!micros.empty())
        state.counters["stalls_30ms"] =
            static_cast<double>(std::count_if(micros.begin(), micros.end(), [](double v) { return v >= 30000.0; }));
}

// One connection on a loopback listener, served by the protocol end on a
// thread of its own until destroyed.
class mux_echo_server {
public:
    mux_echo_server()
    {
        int free_port = 0;
        listener = test_support::listen_loopback(free_port);
        port = static_cast<uint16_t>(free_port);
        end.echo = true;
        worker = std::thread([this] { serve(); });
    }
    ~mux_echo_server()
    {
        stop = true;
        worker.join();
        ::close(listener);
    }
    mux_echo_server(const mux_echo_server&) = delete;
    mux_echo_server& operator=(const mux_echo_server&) = delete;

    uint16_t port = 0;

private:
    void serve()
    {
        const int fd = bench::accept_one(listener, 10000);
        if (fd < 0)
            return;
        std::vector<char> block(65536);
        std::string out;
        while (!stop) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 100) != 1)
                continue;
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got <= 0)
                break;
            out.clear();
            end.feed(std::string(block.data(), static_cast<size_t>(got)), out);
            for (size_t at = 0; at < out.size();) {
                const ssize_t put = ::write(fd, out.data() + at, out.size() - at);
                if (put <= 0)
                    break;
                at += static_cast<size_t>(put);
            }
        }
        ::close(fd);
    }

    int listener = -1;
    bench::muxv2_server_end end{bench::server_identity::shared()};
    std::atomic<bool> stop{false};
    std::thread worker;
};

void bm_round_trip_mux(benchmark::State& state)
{
    bench::start_runtime_in_fresh_home();
    mux_echo_server server;
    auto* events = new bench::arrival_sink;
    const bruk::object<bench::arrival_sink> events_handle(events);
    const bruk::object<bruk::rptMux> mux(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events_handle),
                                                          "bench.example", "bench.example", "", "", xstd::per_user));
    const bruk::object<bruk::socket> sock(new bruk::socket(bruk::socket::tcp_socket, tIProcessId(0x7F000001, server.port)));
    sock->connect(5);
    const bruk::object<bruk::rptSocket> pipe(new bruk::rptSocket);
    const bruk::object<rptTransport> transport(pipe);
    pipe->start(bruk::object<rptTransportSink>(mux), sock);
    transport->no_delay();
    mux->start_and_wait(transport, 5);
    const long long channel = mux->open_channel("echo", true);
    const netbuf message = netbuf::from_string(std::string(message_bytes, 'r'));
    std::vector<double> micros;
    size_t expected = 0;
    for (auto _ : state) {
        const auto start = clock_type::now();
        mux->send(channel, message, false);
        expected += message_bytes;
        const auto arrival = events->wait_for(expected, std::chrono::seconds(10));
        if (!arrival) {
            state.SkipWithError("echo did not arrive");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(*arrival - start).count());
    }
    mux->disconnect();
    report(state, micros);
}

// socat as a TLS echo server on a free loopback port, with the identity's
// certificate and key written to a temporary directory.
class socat_echo {
public:
    socat_echo()
    {
        const std::string dir = bench::start_runtime_in_fresh_home();
        const bench::server_identity& identity = bench::server_identity::shared();
        std::ofstream(dir + "/socat.crt") << identity.pem();
        std::ofstream(dir + "/socat.key") << identity.key_pem();
        {
            const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = bench::loopback(0);
            socklen_t length = sizeof address;
            ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
            port = ntohs(address.sin_port);
            ::close(probe);
        }
        const std::string listen = "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,cert=" +
                                   dir + "/socat.crt,key=" + dir +
                                   "/socat.key,verify=0,ciphers=AES256-SHA,max-version=TLS1.2,nodelay";
        std::vector<std::string> words = {"socat", listen, "PIPE"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&child, "socat", nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("socat");
    }
    ~socat_echo()
    {
        ::kill(child, SIGTERM);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    socat_echo(const socat_echo&) = delete;
    socat_echo& operator=(const socat_echo&) = delete;

    // A connected socket, trying for up to five seconds while socat starts.
    int connect() const
    {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = bench::loopback(port);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                return fd;
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("socat did not listen");
    }

private:
    pid_t child = 0;
    uint16_t port = 0;
};

void bm_round_trip_tls_socat(benchmark::State& state)
{
    const socat_echo server;
    const int fd = server.connect();
    bench::set_no_delay(fd);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "AES256-SHA");
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) != 1)
        state.SkipWithError("handshake");
    const std::string message(message_bytes, 'r');
    char back[message_bytes];
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = clock_type::now();
        if (SSL_write(ssl, message.data(), static_cast<int>(message.size())) != static_cast<int>(message.size())) {
            state.SkipWithError("write");
            break;
        }
        size_t got = 0;
        while (got < message_bytes) {
            const int n = SSL_read(ssl, back + got, static_cast<int>(message_bytes - got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got != message_bytes) {
            state.SkipWithError("read");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    report(state, micros);
}

}  // namespace

BENCHMARK(bm_round_trip_mux)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_round_trip_tls_socat)->Iterations(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
