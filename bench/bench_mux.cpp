// The multiplexer over TCP on loopback against the Python peer in echo mode:
// bulk throughput through one TLS channel, and the round trip of 64-byte
// messages (each frame leaves in one write with TCP_NODELAY, so no Nagle
// delay may show up). The peer is the far end in both, so the numbers bound
// the client from below.
#include "arrival_sink.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_storage.h"
#include "bench_home.h"
#include "support/peer_process.h"
#include "net/bruk_rptsocket.h"
#include "net/bruk_socket.h"
#include "tls_server_end.h"
#include "transport/bruk_rptmux.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds one TLS channel to an echo peer process and measures it in bulk and in single small
// messages. Both benchmarks share one connection: each sends, raises the running total of bytes
// that must have come back, and blocks until the sink has seen that total. The total and the
// sink's count both carry on from one benchmark to the next, so neither may be reset alone.
struct echo_connection {
    echo_connection()
    {
        const bench::server_identity& identity = bench::server_identity::shared();
        std::ofstream(home + "/c") << identity.pem();
        std::ofstream(home + "/k") << identity.key_pem();
        peer = std::make_unique<test_support::peer_process>(
            test_support::peer_script("muxv2_peer.py"), home + "/c", home + "/k", "Bench Grid",
            std::vector<std::string>{"--echo"});
        mux = bruk::object<bruk::rptMux>(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(events), "bench.example",
                                                          "bench.example", "", "", xstd::per_user));
        const bruk::object<bruk::socket> sock(
            new bruk::socket(bruk::socket::tcp_socket, tIProcessId(0x7F000001, peer->port)));
        sock->connect(5);
        const bruk::object<bruk::rptSocket> pipe(new bruk::rptSocket);
        transport = pipe;
        // The pipe gets the mux as its sink and a socket that is already connected; only then can
        // start_and_wait run its exchange over the transport.
        pipe->start(bruk::object<rptTransportSink>(mux), sock);
        transport->no_delay();
        mux->start_and_wait(transport, 5);
        channel = mux->open_channel("echo", true);
    }
    ~echo_connection()
    {
        // The client hangs up while the peer still runs, so the connection ends from this side
        // before the process goes.
        mux->disconnect();
        peer.reset();
    }

    void send(const netbuf& data)
    {
        bruk::global_lock guard;
        mux->send(channel, data, false);
    }

    // The runtime first: the members below use it.
    std::string home = bench::start_runtime_in_fresh_home();
    std::unique_ptr<test_support::peer_process> peer;
    // The raw pointer is kept for wait_for, and the handle below is initialised from it, so this
    // member must stay declared first.
    bench::arrival_sink* events = new bench::arrival_sink;
    bruk::object<bench::arrival_sink> events_handle{events};
    bruk::object<bruk::rptMux> mux;
    bruk::object<rptTransport> transport;
    long long channel = 0;
    size_t expected = 0;
};

echo_connection& connection()
{
    // Built on the first call, ahead of the caller's timed loop, so the set-up is not measured.
    static echo_connection made;
    return made;
}

void BM_BulkThroughTls(benchmark::State& state)
{
    echo_connection& c = connection();
    const netbuf message = netbuf::from_string(std::string(static_cast<size_t>(state.range(0)), 'b'));
    constexpr int burst = 16;
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            c.send(message);
        // With 16384-byte messages one burst adds 16 * 16384 = 262144 bytes to the total.
        c.expected += static_cast<size_t>(message.size()) * burst;
        if (!c.events->wait_for(c.expected, std::chrono::seconds(30)))
            state.SkipWithError("echo did not arrive");
    }
    state.SetBytesProcessed(state.iterations() * burst * state.range(0));
}
// Wall-clock time is used because this thread mostly sleeps while the echo travels, and its CPU
// time would leave that out.
BENCHMARK(BM_BulkThroughTls)->Arg(16384)->Arg(262144)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RoundTrip64(benchmark::State& state)
{
    echo_connection& c = connection();
    const netbuf message = netbuf::from_string(std::string(64, 'r'));
    for (auto _ : state) {
        c.send(message);
        c.expected += 64;
        if (!c.events->wait_for(c.expected, std::chrono::seconds(30)))
            state.SkipWithError("echo did not arrive");
    }
}
BENCHMARK(BM_RoundTrip64)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
