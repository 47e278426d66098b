// What the multiplexer adds to TLS: bulk data through one TLS channel of a
// multiplexer against the same data through the TLS filter alone, both
// in-process against the same server-role TLS session over memory (no
// sockets). Only the client's work is timed; the server's encryption and
// decryption run with the clock paused. Received bytes reach the client in
// pieces of one socket read (bruk::network_chunk).
#include "base/bruk_lock.h"
#include "base/bruk_object.h"
#include "base/bruk_time.h"
#include "bench_home.h"
#include "muxv2_server_end.h"
#include "net/bruk_socket.h"
#include "net/bruk_transport.h"
#include "net/bruk_xyssl.h"
#include "net/bruk_xyssl_filter.h"
#include "transport/bruk_rptmux.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times a client's receive and send work with the far end in the same process, once through the
// multiplexer and once through the TLS filter alone. For receiving, the server end fills a wire
// string, which is cut into socket-sized reads and fed to the client. For sending, the client's
// records are collected and handed to the server end with the clock stopped. Each round moves 64 *
// 65536 = 4194304 payload bytes and checks that they all arrived, so the rates of the two links
// compare directly.
constexpr int message_bytes = 65536;
constexpr int messages_per_round = 64;

const netbuf& message()
{
    // Built once and shared by reference, so filling the payload is not charged to each send.
    static const netbuf made = netbuf::from_string(std::string(message_bytes, 'm'));
    return made;
}

// Room for one round of records, kept across rounds: a buffer regrown every
// round would make the allocator hand pages back and forth with the kernel,
// and those faults would land on whichever side allocates next.
std::string wire_buffer()
{
    std::string room;
    // Reserves 65536 * 64 * 2 = 8388608 bytes, twice the payload, which leaves room for record and
    // frame overhead.
    room.reserve(static_cast<size_t>(message_bytes) * messages_per_round * 2);
    return room;
}

std::vector<netbuf> in_reads(const std::string& wire)
{
    std::vector<netbuf> pieces;
    // substr stops at the end of the string, so the last piece may be shorter than a full read; an
    // empty wire gives no pieces.
    for (size_t at = 0; at < wire.size(); at += static_cast<size_t>(bruk::network_chunk))
        pieces.push_back(netbuf::from_string(wire.substr(at, static_cast<size_t>(bruk::network_chunk))));
    return pieces;
}

// Keeps what the client writes until the benchmark carries it over.
class queue_pipe : public rptTransport {
public:
    void send(const netbuf& data) override
    {
        // During the handshake start_and_wait runs on one thread while pump() empties the pipe
        // from another, so both sides of pending take the lock.
        bruk::global_lock guard;
        pending.append(data);
    }
    void disconnect() override {}
    void set_sink(const bruk::object<rptTransportSink>&) override {}
    void no_delay() override {}
    // Answers with the current time, so the link never looks idle to a caller that measures
    // silence.
    int64_t last_received() override { return bruk::relative_time(); }
    void ioctl(const std::string&, std::string&) override {}
    void pause_receive(bool) override {}

    std::string take()
    {
        // Copying and clearing happen under one lock; bytes appended between the two would
        // otherwise be dropped.
        bruk::global_lock guard;
        std::string bytes = pending.to_string();
        pending.clear();
        return bytes;
    }

private:
    netbuf pending;
};

class counting_sink : public bruk::rptMuxSink {
public:
    void queue_empty() override {}
    void broken() override {}
    void received(long long, netbuf& data) override { bytes += static_cast<size_t>(data.size()); }
    void channel_error(long long, std::string) override {}
    void channel_closed(long long) override {}
    void pong(const netbuf&) override {}

    // Grows for the life of the link, so a round must compare against the value it read
    // beforehand.
    size_t bytes = 0;
};

// A multiplexer client joined to the server end by hand: nothing moves between them unless pump()
// is called. The constructor returns with the handshake finished and one channel open, ready for
// timing.
struct mux_link {
    mux_link()
    {
        mux = bruk::object<bruk::rptMux>(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(sink_handle),
                                                          "bench.example", "bench.example", "", "", xstd::per_user));
        std::atomic<bool> finished{false};
        std::string failure;
        // start_and_wait blocks until the handshake ends, yet its bytes move only through pump(),
        // so it needs a thread of its own while this one carries them.
        std::thread waiter([&] {
            // An exception leaving a thread's function would end the process, so its text is kept
            // and thrown again after the join. The join also makes reading failure here free of a
            // race.
            try {
                mux->start_and_wait(pipe_handle, 10);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            finished = true;
        });
        while (!finished) {
            pump();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        waiter.join();
        if (!failure.empty())
            throw std::runtime_error("handshake: " + failure);
        channel = mux->open_channel("bulk", true);
        // Carries what opening the channel wrote over to the server, so the first timed round does
        // not begin with it still queued.
        pump();
    }
    ~mux_link() { mux->disconnect(); }

    // One exchange: client output goes to the server, and any reply goes straight back into the
    // mux. Whatever the client writes in answer waits in the pipe for the next call, which is why
    // the handshake calls this in a loop.
    void pump()
    {
        std::string back;
        server.feed(pipe->take(), back);
        if (!back.empty())
            mux->received(netbuf::from_string(back));
    }

    // The runtime first: the members below use it.
    std::string home = bench::start_runtime_in_fresh_home();
    bench::muxv2_server_end server{bench::server_identity::shared()};
    // The raw pointer gives access to take(), which the transport interface lacks; the handle
    // after it is made from this pointer, so the order of the two matters.
    queue_pipe* pipe = new queue_pipe;
    bruk::object<rptTransport> pipe_handle{pipe};
    counting_sink* sink = new counting_sink;
    bruk::object<counting_sink> sink_handle{sink};
    bruk::object<bruk::rptMux> mux;
    long long channel = 0;
};

// The TLS filter without a multiplexer, joined to a server-role session. Everything runs on the
// constructing thread, since the filter hands its records back instead of waiting for a reply.
struct tls_link {
    tls_link()
    {
        const bruk::object<bruk::xyssl_ctx> ctx(new bruk::xyssl_ctx);
        ctx->set_verify_peer(false);
        filter = bruk::xyssl_create_filter(ctx, false);
        // Each pass carries the client's records to the server and the server's answer back. The
        // limit of 100 passes turns a handshake that gets nowhere into an exception instead of an
        // endless loop.
        for (int i = 0; i < 100 && !(filter->handshake_done() && server.done()); ++i) {
            const std::string records = filter->flush_send().to_string();
            std::string plain;
            server.feed(records.data(), records.size(), plain);
            std::string back;
            server.take_records(back);
            filter->receive(netbuf::from_string(back));
        }
        if (!filter->handshake_done())
            throw std::runtime_error("handshake");
    }

    std::string home = bench::start_runtime_in_fresh_home();
    bench::tls_server_end server{bench::server_identity::shared()};
    bruk::object<bruk::SSLFilter> filter;
};

void bm_receive_mux(benchmark::State& state)
{
    mux_link link;
    std::string wire = wire_buffer();
    for (auto _ : state) {
        state.PauseTiming();
        wire.clear();
        for (int i = 0; i < messages_per_round; ++i)
            link.server.send(link.channel, message(), wire);
        // Cutting copies the whole wire, so it is done before the clock resumes.
        const std::vector<netbuf> reads = in_reads(wire);
        const size_t before = link.sink->bytes;
        state.ResumeTiming();
        for (const netbuf& piece : reads)
            link.mux->received(piece);
        // Nothing waits here: the check relies on the sink being called from within received() for
        // every complete message.
        if (link.sink->bytes - before != static_cast<size_t>(message_bytes) * messages_per_round)
            state.SkipWithError("lost bytes");
    }
    state.SetBytesProcessed(state.iterations() * message_bytes * messages_per_round);
}

void bm_receive_tls(benchmark::State& state)
{
    tls_link link;
    std::string wire = wire_buffer();
    for (auto _ : state) {
        state.PauseTiming();
        wire.clear();
        for (int i = 0; i < messages_per_round; ++i)
            link.server.send(message().to_string().data(), message_bytes);
        link.server.take_records(wire);
        const std::vector<netbuf> reads = in_reads(wire);
        state.ResumeTiming();
        size_t got = 0;
        for (const netbuf& piece : reads)
            got += static_cast<size_t>(link.filter->receive(piece).size());
        // The filter returns the plaintext of each read directly, so the sum of the returned sizes
        // takes the place of the sink's count.
        if (got != static_cast<size_t>(message_bytes) * messages_per_round)
            state.SkipWithError("lost bytes");
    }
    state.SetBytesProcessed(state.iterations() * message_bytes * messages_per_round);
}

void bm_send_mux(benchmark::State& state)
{
    mux_link link;
    for (auto _ : state) {
        for (int i = 0; i < messages_per_round; ++i)
            link.mux->send(link.channel, message(), false);
        state.PauseTiming();
        const size_t before = link.server.application_bytes;
        // Empties the pipe as well as feeding the server, so each round starts with no bytes left
        // over from the last.
        link.pump();
        if (link.server.application_bytes - before != static_cast<size_t>(message_bytes) * messages_per_round)
            state.SkipWithError("lost bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * message_bytes * messages_per_round);
}

void bm_send_tls(benchmark::State& state)
{
    tls_link link;
    for (auto _ : state) {
        // Keeps the encrypted pieces until the clock stops, the part that the pipe plays for the
        // multiplexer.
        std::vector<netbuf> records;
        for (int i = 0; i < messages_per_round; ++i)
            records.push_back(link.filter->send(message()));
        state.PauseTiming();
        std::string plain;
        // The pieces must go in the order they were made, because TLS authenticates each record
        // with its sequence number. plain gathers the output of all of them.
        for (const netbuf& piece : records) {
            const std::string bytes = piece.to_string();
            link.server.feed(bytes.data(), bytes.size(), plain);
        }
        if (plain.size() != static_cast<size_t>(message_bytes) * messages_per_round)
            state.SkipWithError("lost bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * message_bytes * messages_per_round);
}

}  // namespace

// No real-time setting here: the timed calls are made on the benchmark's own thread, so its CPU
// time describes the work.
BENCHMARK(bm_receive_mux)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_receive_tls)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_send_mux)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_send_tls)->Unit(benchmark::kMillisecond);
