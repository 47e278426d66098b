// Clocks, local time and process-level operations.
//
// relative_time() is milliseconds on the monotonic clock since init_timer():
// every time-out and due time in the runtime is measured on it; it starts near
// 0 and never decreases. absolute_time() is wall-clock milliseconds since 1970.
// Names ending in _t give whole seconds.
//
// The x_ pointers are replacement hooks a host (or a test) could fill; in this
// system they stay null and the built-in behaviour applies. x_absolute_time
// is the host's wall clock: when set, absolute_time() returns what it says.
#pragma once

#include <ctime>
#include <string>

namespace bruk {

void init_unixtime();
void init_timer();

long long relative_time();
time_t relative_time_t();
long long absolute_time();
time_t absolute_time_t();

void clock_realtime(timespec& t);
void add_ms(timespec& t, long long ms);
long long get_ns(const timespec& t);
long long get_ms_from_ns(long long ns);

tm* localtime(tm& out, long t);
// asctime layout without the trailing line feed: "Sat Jan  1 00:00:00 2000".
std::string asctime(const tm& t);
std::string ctime(long t);

void enable_debug_dump();
// true: exit(0). false: SIGKILL to this process (no destructor or handler runs).
[[noreturn]] void silent_terminate(bool clean);
// Ends the process abnormally so that a core dump is written.
[[noreturn]] void drop_dead();

extern int g_has_monotonic;
extern long long (*x_relative_time)();
extern long long (*x_absolute_time)();
extern void (*x_enable_debug_dump)();
extern void (*x_drop_dead)();

}  // namespace bruk
