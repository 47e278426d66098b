// Idle cost of the socket poller: 1,000 connected loopback sockets that never
// carry data are registered, then the process's CPU time is measured while the
// benchmark thread sleeps. Only the selector threads can spend it.
#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_rand.h"
#include "base/bruk_thread.h"
#include "base/bruk_time.h"
#include "bruk_init.h"
#include "net/bruk_poller.h"
#include "net/bruk_socket.h"
#include "net/bruk_socket_make.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Measures the CPU time the poller's threads use while they watch sockets on which nothing
// happens. The benchmark starts the runtime, opens connected pairs over loopback and registers the
// client ends for reading, with a sink that ignores events. It then reads the process CPU clock
// before and after a sleep and reports the difference as counters. The client sockets are taken
// out of the poller before they are destroyed.
class ignoring_sink : public rptModuleSink {
public:
    void event(int) override {}
};

// Once per process, however often the benchmark runs.
void start_runtime()
{
    static const bool started = [] {
        const bruk::init runtime(nullptr);
        bruk::errlog::enable_errlog_stderr(false);
        return true;
    }();
    (void)started;
}

double process_cpu_seconds()
{
    // This clock adds up the CPU time of all the process's threads, so a sleeping thread adds
    // nothing. A reading of 2 s and 500,000,000 ns gives 2.5.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A loopback listener and `count` connected client sockets with their peers.
struct idle_connections {
    int listener = -1;
    std::vector<std::unique_ptr<bruk::socket>> clients;
    std::vector<int> peers;

    explicit idle_connections(int count)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001);
        socklen_t length = sizeof address;
        // The port was left at 0, so bind lets the kernel pick a free one and getsockname writes
        // it back into address for the clients.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 128) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener");
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<bruk::socket>(bruk::socket::tcp_socket,
                                                             tIProcessId(0x7F000001, ntohs(address.sin_port))));
            clients.back()->connect(5);
            clients.back()->set_nonblocking(true);
            // Accepting after each connect keeps 1,000 clients from filling the backlog of 128.
            // The peer stays open, as closing it would make its client readable.
            peers.push_back(::accept(listener, nullptr, nullptr));
        }
    }
    ~idle_connections()
    {
        for (int peer : peers)
            ::close(peer);
        ::close(listener);
    }
};

void BM_PollerIdleCpu(benchmark::State& state)
{
    start_runtime();
    const int seconds = static_cast<int>(state.range(0));
    idle_connections connections(1000);
    rptModule poller;
    bruk::object<rptModuleSink> sink(new ignoring_sink);
    for (const auto& client : connections.clients)
        poller.add(client.get(), sink, rptModule::event_read);
    // Every registration wakes a selector once; let those turns pass first.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    double cpu = 0;
    for (auto _ : state) {
        const double before = process_cpu_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        cpu = process_cpu_seconds() - before;
    }
    state.counters["selectors"] = static_cast<double>(poller.loads().size());
    state.counters["cpu_ms"] = cpu * 1000;
    // The share of one core: 0.03 s of CPU over 30 s gives 0.1, and several busy threads could
    // pass 100.
    state.counters["cpu_percent"] = cpu * 100 / seconds;
    for (const auto& client : connections.clients)
        poller.remove(client->fd);
}

// The argument is the sleep in seconds. Real time is used because the sleeping benchmark thread
// spends almost no CPU time of its own.
BENCHMARK(BM_PollerIdleCpu)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
