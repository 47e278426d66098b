// netbuf against std::string for appending, taking from the front and
// searching, and packet push/pop of a string map of 10,000 entries.
#include "base/bruk_netbuf.h"
#include "base/bruk_packet.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

// Compares netbuf with std::string as a growing buffer, as a queue drained from the front, as text
// to search and as the packet a map is packed into. Each operation has a twin on the other type
// with the same sizes, so the reported rates can be set side by side. Initialising this constant
// calls init_netbuf before main starts, so the set-up is done before any benchmark touches a
// netbuf.
const int netbuf_ready = bruk::init_netbuf();

constexpr int buffer_bytes = 1 << 20;

// Arguments: piece size, total size.
void append_netbuf(benchmark::State& state)
{
    const std::string piece(static_cast<size_t>(state.range(0)), 'x');
    // The total must be a multiple of the piece size, or the byte count reported below would be
    // too high. For 16-byte pieces, 1048576 / 16 = 65536 appends.
    const int64_t count = state.range(1) / state.range(0);
    for (auto _ : state) {
        netbuf b;
        for (int64_t i = 0; i < count; ++i)
            b.append(piece.data(), static_cast<int>(piece.size()));
        benchmark::DoNotOptimize(b.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

void append_string(benchmark::State& state)
{
    const std::string piece(static_cast<size_t>(state.range(0)), 'x');
    const int64_t count = state.range(1) / state.range(0);
    for (auto _ : state) {
        // Starts empty in every iteration, so growing and freeing the string are part of the time.
        std::string b;
        for (int64_t i = 0; i < count; ++i)
            b.append(piece);
        benchmark::DoNotOptimize(b.size());
    }
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

// Appending received 16 KB buffers to a stream buffer shares their chunks.
void append_shared_netbuf(benchmark::State& state)
{
    const std::string piece(16384, 'x');
    // 64 * 1048576 / 16384 = 4096 appends, the same 64 MB as the largest case of the two
    // benchmarks above.
    const int count = 64 * buffer_bytes / 16384;
    for (auto _ : state) {
        netbuf b;
        // A new netbuf is made for each append, as for a received buffer, so its creation is timed
        // too.
        for (int i = 0; i < count; ++i)
            b.append(netbuf::from_string(piece));
        benchmark::DoNotOptimize(b.size());
    }
    state.SetBytesProcessed(state.iterations() * 64 * buffer_bytes);
}

void take_front_netbuf(benchmark::State& state)
{
    const int piece = static_cast<int>(state.range(0));
    const std::string filler(buffer_bytes, 'x');
    std::string out(static_cast<size_t>(piece), '\0');
    for (auto _ : state) {
        state.PauseTiming();
        netbuf b = netbuf::from_string(filler);
        state.ResumeTiming();
        // Ends because each take removes what it copied. A megabyte takes 16384 rounds at 64 bytes
        // and 256 at 4096, with no short piece at the end.
        while (!b.empty())
            b.take_front(out.data(), piece);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * buffer_bytes);
}

void take_front_string(benchmark::State& state)
{
    const auto piece = static_cast<size_t>(state.range(0));
    const std::string filler(buffer_bytes, 'x');
    std::string out(piece, '\0');
    for (auto _ : state) {
        state.PauseTiming();
        std::string b = filler;
        state.ResumeTiming();
        while (!b.empty()) {
            b.copy(out.data(), piece);
            // Erasing at the front moves the rest of the string down each time. At 64 bytes that
            // is 16384 moves of half a megabyte on average, about 8 GB in all for one megabyte
            // taken.
            b.erase(0, piece);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * buffer_bytes);
}

// A megabyte in 4 KB pieces with the searched byte at its end.
netbuf search_netbuf()
{
    netbuf b;
    for (int i = 0; i < buffer_bytes / 4096; ++i)
        b.append(netbuf::from_string(std::string(4096, 'x')));
    // The only newline comes last, so a search has to cross all 256 pieces before it succeeds.
    b.append("\n", 1);
    return b;
}

void find_netbuf(benchmark::State& state)
{
    const netbuf b = search_netbuf();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.find('\n', netbuf::whole_length));
    state.SetBytesProcessed(state.iterations() * buffer_bytes);
}

void find_string(benchmark::State& state)
{
    // The same content in one contiguous block, with the match again at the very end.
    const std::string b = std::string(buffer_bytes, 'x') + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(b.find('\n'));
    state.SetBytesProcessed(state.iterations() * buffer_bytes);
}

std::map<std::string, std::string> string_map()
{
    std::map<std::string, std::string> m;
    // The numbers make every key distinct, so no emplace is refused and the map holds the 10000
    // entries that the item rates count.
    for (int i = 0; i < 10000; ++i)
        m.emplace("key-" + std::to_string(i), "value of entry " + std::to_string(i));
    return m;
}

template <typename Packet>
void packet_push_map(benchmark::State& state)
{
    const auto m = string_map();
    for (auto _ : state) {
        // A fresh packet each time, so push starts from empty and the packet's growth is measured.
        Packet packet;
        bruk_packet<std::map<std::string, std::string>>::push(packet, m);
        benchmark::DoNotOptimize(&packet);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

template <typename Packet>
void packet_pop_map(benchmark::State& state)
{
    const auto m = string_map();
    Packet filled;
    bruk_packet<std::map<std::string, std::string>>::push(filled, m);
    for (auto _ : state) {
        // pop works on the packet it is given, so each iteration starts from a copy of the filled
        // one. That copy is inside the timed part.
        Packet packet = filled;
        std::map<std::string, std::string> out;
        bruk_packet<std::map<std::string, std::string>>::pop(packet, out);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace

// The 16 KB case uses a 64 MB total, so it also shows how appending behaves in a much larger
// buffer.
BENCHMARK(append_netbuf)->Args({16, buffer_bytes})->Args({1024, buffer_bytes})->Args({16384, 64 * buffer_bytes});
BENCHMARK(append_string)->Args({16, buffer_bytes})->Args({1024, buffer_bytes})->Args({16384, 64 * buffer_bytes});
BENCHMARK(append_shared_netbuf);
BENCHMARK(take_front_netbuf)->Arg(64)->Arg(4096);
BENCHMARK(take_front_string)->Arg(64)->Arg(4096);
BENCHMARK(find_netbuf);
BENCHMARK(find_string);
BENCHMARK_TEMPLATE(packet_push_map, netbuf);
BENCHMARK_TEMPLATE(packet_push_map, std::string);
BENCHMARK_TEMPLATE(packet_pop_map, netbuf);
BENCHMARK_TEMPLATE(packet_pop_map, std::string);
