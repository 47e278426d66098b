// A multiplexer sink for benchmarks that wait for their data: it counts the
// bytes of every application channel and remembers when the last arrived.
//
// Ownership: held through bruk::object like any sink. Threads: the
// multiplexer calls it (with the global lock held) on its poller thread while
// one benchmark thread waits; its own mutex orders the two. Never throws
// beyond what std::mutex throws.
#pragma once

#include "transport/bruk_rptmux.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace bench {

class arrival_sink : public bruk::rptMuxSink {
public:
    using clock_type = std::chrono::steady_clock;

    void queue_empty() override {}
    void broken() override {}
    void received(long long, netbuf& data) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        bytes += static_cast<size_t>(data.size());
        last_arrival = clock_type::now();
        arrived.notify_all();
    }
    void channel_error(long long, std::string) override {}
    void channel_closed(long long) override {}
    void pong(const netbuf&) override {}

    // When the bytes up to `total` had arrived, or nothing after `limit`.
    std::optional<clock_type::time_point> wait_for(size_t total, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> hold(mutex);
        if (!arrived.wait_for(hold, limit, [&] { return bytes >= total; }))
            return std::nullopt;
        return last_arrival;
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    size_t bytes = 0;
    clock_type::time_point last_arrival;
};

}  // namespace bench
