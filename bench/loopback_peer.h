// The plumbing of the benchmarks whose far end is an in-process server on a
// loopback listener (made with test_support::listen_loopback): the one
// accepted connection with Nagle off, and the latency figures every such
// benchmark reports.
//
// Ownership: the caller closes the descriptors it is given.
// Threads: no state; any thread. Nothing throws but allocation.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace bench {

inline sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline void set_no_delay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The client's connection with Nagle off, or -1 when none came within
// `timeout_ms` or the accept failed.
inline int accept_one(int listener, int timeout_ms)
{
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, timeout_ms) != 1)
        return -1;
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0)
        set_no_delay(fd);
    return fd;
}

// The median, the 99th percentile and the longest of the run's latencies
// (sorts them); nothing for an empty run.
inline void report_latencies(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

}  // namespace bench
