// Packet throughput: pushing a map of 100,000 string pairs into a packet and
// popping it back, against copying the same number of bytes with memcpy
// (the bound no serialisation can beat). Both report bytes per second of
// the packed size.
#include "base/bruk_packet.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

namespace {

const std::map<std::string, std::string>& pairs()
{
    static const std::map<std::string, std::string> made = [] {
        std::map<std::string, std::string> m;
        for (int i = 0; i < 100000; ++i)
            m.emplace("key-" + std::to_string(i), "value of entry " + std::to_string(i) + " in the benchmark map");
        return m;
    }();
    return made;
}

size_t packed_size()
{
    static const size_t size = [] {
        std::string packed;
        bruk_packet<std::map<std::string, std::string>>::push(packed, pairs());
        return packed.size();
    }();
    return size;
}

void bm_packet_map_push_pop(benchmark::State& state)
{
    for (auto _ : state) {
        std::string packed;
        bruk_packet<std::map<std::string, std::string>>::push(packed, pairs());
        std::map<std::string, std::string> back;
        bruk_packet<std::map<std::string, std::string>>::pop(packed, back);
        if (back.size() != pairs().size())
            state.SkipWithError("lost entries");
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packed_size()));
}

void bm_packet_memcpy(benchmark::State& state)
{
    const std::string source(packed_size(), 'p');
    std::string target(packed_size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packed_size()));
}

}  // namespace

BENCHMARK(bm_packet_map_push_pop)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_packet_memcpy)->Unit(benchmark::kMicrosecond);
