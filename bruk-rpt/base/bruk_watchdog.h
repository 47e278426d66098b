// Watchdog support and process-time sampling.
//
// A thread promises to report back within a number of seconds
// (prevent_timeout) and names what it is doing with scoped timeout_section
// objects, which nest per thread. A preventor thread checks once a second;
// when any thread has passed its deadline it appends a report to
// "deadlock.log" in the working directory and ends the process through
// drop_dead. A deadline stays until the same thread sets another; none is
// ever removed. Deadlines and sections are guarded by m_threads_mtx, so
// init_thread() must have run before any of them is used. All of these may be
// called from any thread; the timeout_section destructor never throws.
//
// process_time_record samples the process's CPU and elapsed clock ticks; the
// caller owns the record and frees it with process_time_destroy. These touch
// no shared state.
#pragma once

#include "base/bruk_thread.h"

#include <cstdint>
#include <string>

namespace bruk {

void prevent_timeout(int32_t seconds);

class timeout_section {
public:
    explicit timeout_section(std::string name);
    ~timeout_section();
    timeout_section(const timeout_section&) = delete;
    timeout_section& operator=(const timeout_section&) = delete;
};

// Starts at construction, deletes itself and never stops: make it with new.
class preventor : public thread {
public:
    preventor();

protected:
    void run() override;
};

// The watchdog's check at relative second `now`, stamped `timestamp`. When a
// deadline lies before `now` it appends the report (one line per late thread,
// then the open sections of every thread) to "deadlock.log" if that opens, and
// returns true. The caller holds m_threads_mtx.
bool write_deadlock_report(int32_t now, const std::string& timestamp);

void init_sysmon();

// Clock ticks as times() reports them.
struct process_time_ctx {
    uint32_t system;
    uint32_t user;
    uint32_t elapsed;
};

// Throws ":Error in 'process_time_record'" when times() fails.
process_time_ctx* process_time_record();
// CPU and elapsed ticks between two records; elapsed is never below
// system + user, and equal elapsed times give three zeros.
void process_time_diff(const process_time_ctx* start, const process_time_ctx* end, uint64_t& system,
                       uint64_t& user, uint64_t& elapsed);
void process_time_destroy(process_time_ctx* record);

}  // namespace bruk
