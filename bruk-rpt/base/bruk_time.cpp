/*
 * Reads the monotonic and wall clocks, converts between time units, formats calendar time and ends
 * the process on request. Both clocks are turned into nanoseconds before being cut to
 * milliseconds, and the whole-second variants divide that result again. A filled hook takes
 * precedence over the built-in clock, dump or crash code. The origin of relative time is shared
 * through an atomic and fixed by whichever reading comes first.
 */
#include "base/bruk_time.h"

#include "base/bruk_exception.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace bruk {

int g_has_monotonic = 0;
long long (*x_relative_time)() = nullptr;
long long (*x_absolute_time)() = nullptr;
void (*x_enable_debug_dump)() = nullptr;
void (*x_drop_dead)() = nullptr;

namespace {

long long monotonic_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return get_ms_from_ns(get_ns(t));
}

// The origin of relative_time. Set once by init_timer; a clock read before that
// takes the first reading as its origin, so the contract (starts near 0, never
// decreases) holds either way.
std::atomic<long long> g_timer_origin{-1};

long long timer_origin()
{
    long long origin = g_timer_origin.load(std::memory_order_acquire);
    if (origin < 0) {
        long long expected = -1;
        const long long now = monotonic_ms();
        // Only one thread can replace the -1. A thread that loses the race drops its own reading
        // and loads the winner's below, so all subtract the same origin.
        g_timer_origin.compare_exchange_strong(expected, now, std::memory_order_acq_rel);
        origin = g_timer_origin.load(std::memory_order_acquire);
    }
    return origin;
}

}  // namespace

void init_unixtime()
{
    // localtime_r is not required to load the time zone itself, so it is loaded here.
    tzset();
    timespec t{};
    g_has_monotonic = clock_gettime(CLOCK_MONOTONIC, &t) == 0 ? 1 : 0;
}

void init_timer()
{
    // Called for its side effect: it pins the origin now, unless an earlier reading already did.
    timer_origin();
}

long long relative_time()
{
    if (x_relative_time)
        return x_relative_time();
    return monotonic_ms() - timer_origin();
}

time_t relative_time_t()
{
    return static_cast<time_t>(relative_time() / 1000);
}

long long absolute_time()
{
    if (x_absolute_time)
        return x_absolute_time();
    timespec t{};
    clock_realtime(t);
    return get_ms_from_ns(get_ns(t));
}

time_t absolute_time_t()
{
    return static_cast<time_t>(absolute_time() / 1000);
}

void clock_realtime(timespec& t)
{
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0)
        throw exception::function("clock_realtime");
    t.tv_sec = tv.tv_sec;
    t.tv_nsec = tv.tv_usec * 1000;
}

void add_ms(timespec& t, long long ms)
{
    t.tv_sec += static_cast<time_t>(ms / 1000);
    t.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    // Carries whole seconds out of the nanoseconds: adding 1500 ms to 10 s 600000000 ns gives 11 s
    // 1100000000 ns, which becomes 12 s 100000000 ns.
    while (t.tv_nsec >= 1000000000) {
        t.tv_nsec -= 1000000000;
        ++t.tv_sec;
    }
}

long long get_ns(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

long long get_ms_from_ns(long long ns)
{
    return ns / 1000000;
}

tm* localtime(tm& out, long t)
{
    const time_t value = t;
    if (!localtime_r(&value, &out))
        throw exception::function("localtime");
    return &out;
}

std::string asctime(const tm& t)
{
    char buffer[64];
    if (!asctime_r(&t, buffer))
        throw exception::function("asctime");
    std::string text(buffer);
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string ctime(long t)
{
    tm out{};
    return asctime(*localtime(out, t));
}

void enable_debug_dump()
{
    if (x_enable_debug_dump) {
        x_enable_debug_dump();
        return;
    }
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &limit);
}

void silent_terminate(bool clean)
{
    if (clean)
        std::exit(0);
    kill(getpid(), SIGKILL);
    // SIGKILL to ourselves cannot be caught; this only satisfies [[noreturn]].
    _exit(137);
}

void drop_dead()
{
    if (x_drop_dead)
        x_drop_dead();
    // Restoring the default action keeps an installed handler from swallowing the signal. abort()
    // below is reached only if that fails or raise() returns.
    if (std::signal(SIGSEGV, SIG_DFL) != SIG_ERR)
        std::raise(SIGSEGV);
    std::abort();
}

}  // namespace bruk
