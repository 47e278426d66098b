/*
 * Keeps a deadline and a stack of section names per thread in two maps, and separately samples
 * process CPU ticks. Threads update their own entries through prevent_timeout and timeout_section.
 * The preventor loop periodically takes the same mutex and lets write_deadlock_report compare
 * every deadline with the current second; a true result leads to drop_dead. The process_time
 * functions use neither the maps nor the mutex.
 */
#include "base/bruk_watchdog.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_time.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/times.h>
#include <unistd.h>
#include <vector>

namespace bruk {

namespace {

// Never destroyed: a thread may still leave a section while the process exits.
std::map<pthread_t, int32_t>& thread_deadlines()
{
    static auto* deadlines = new std::map<pthread_t, int32_t>;
    return *deadlines;
}

std::map<pthread_t, std::vector<std::string>>& thread_sections()
{
    static auto* sections = new std::map<pthread_t, std::vector<std::string>>;
    return *sections;
}

}  // namespace

// Stores an absolute second, replacing the thread's earlier deadline: a call with 30 at second 100
// stores 130.
void prevent_timeout(int32_t seconds)
{
    // Saturate instead of overflowing: a deadline beyond the range is never reached.
    const int64_t deadline = std::clamp<int64_t>(static_cast<int64_t>(relative_time_t()) + seconds, INT32_MIN, INT32_MAX);
    rec_lock guard(m_threads_mtx);
    thread_deadlines()[get_current_thread_id()] = static_cast<int32_t>(deadline);
}

timeout_section::timeout_section(std::string name)
{
    rec_lock guard(m_threads_mtx);
    thread_sections()[get_current_thread_id()].push_back(std::move(name));
}

// Removes the newest name of the calling thread, so sections must end on the thread that opened
// them, in reverse order. The last one erases the whole map entry, so a thread without open
// sections leaves nothing in the report.
timeout_section::~timeout_section()
{
    try {
        rec_lock guard(m_threads_mtx);
        const auto found = thread_sections().find(get_current_thread_id());
        if (found == thread_sections().end())
            return;
        if (found->second.size() > 1)
            found->second.pop_back();
        else
            thread_sections().erase(found);
    } catch (...) {
    }
}

preventor::preventor() : thread(true, "", 0)
{
    detach(priority_normal);
}

void preventor::run()
{
    for (;;) {
        usleep(1000000);
        try {
            // Time and stamp are taken before waiting for the mutex, so the lock is held only for
            // the check and the report.
            const auto now = static_cast<int32_t>(relative_time_t());
            const std::string stamp = current_timestamp();
            m_threads_mtx->lock();
            // The lock stays held through the forced end, so that no thread
            // changes what the report shows.
            try {
                if (write_deadlock_report(now, stamp))
                    drop_dead();
            } catch (...) {
            }
            // Reached even when the report throws, because the inner handler swallows the
            // exception; otherwise the mutex would stay locked and block every thread that sets a
            // deadline.
            m_threads_mtx->unlock();
        } catch (...) {
        }
    }
}

bool write_deadlock_report(int32_t now, const std::string& timestamp)
{
    FILE* log = nullptr;
    bool passed = false;
    for (const auto& [id, deadline] : thread_deadlines()) {
        // A deadline equal to the current second is still met: 130 counts as late from second 131.
        if (deadline >= now)
            continue;
        passed = true;
        // Opened at the first late thread only, so a check that finds nothing leaves no file
        // behind.
        if (!log)
            log = std::fopen("deadlock.log", "a");
        if (log)
            std::fprintf(log, "%s deadlock detected in thread %lu\n", timestamp.c_str(), static_cast<unsigned long>(id));
    }
    if (!passed)
        return false;
    if (log) {
        for (const auto& [id, names] : thread_sections()) {
            for (const std::string& name : names)
                std::fprintf(log, "%s %lu -> [%s]\n", timestamp.c_str(), static_cast<unsigned long>(id), name.c_str());
        }
        std::fclose(log);
    }
    return true;
}

void init_sysmon() {}

process_time_ctx* process_time_record()
{
    tms sample{};
    const clock_t elapsed = times(&sample);
    if (elapsed == static_cast<clock_t>(-1))
        throw exception::function("process_time_record");
    // The ticks are cut to 32 bits here, and process_time_diff subtracts in the same width: from
    // 0xFFFFFFF0 to 0x10 is 32 ticks.
    return new process_time_ctx{static_cast<uint32_t>(sample.tms_stime), static_cast<uint32_t>(sample.tms_utime),
                                static_cast<uint32_t>(elapsed)};
}

void process_time_diff(const process_time_ctx* start, const process_time_ctx* end, uint64_t& system,
                       uint64_t& user, uint64_t& elapsed)
{
    if (start->elapsed == end->elapsed) {
        system = user = elapsed = 0;
        return;
    }
    // Unsigned 32-bit differences absorb one wrap of the tick counter.
    elapsed = static_cast<uint32_t>(end->elapsed - start->elapsed);
    system = static_cast<uint32_t>(end->system - start->system);
    user = static_cast<uint32_t>(end->user - start->user);
    // Threads running in parallel can use more CPU ticks than pass on the clock: 4 system and 12
    // user ticks against 10 elapsed raise elapsed to 16.
    if (elapsed < system + user)
        elapsed = system + user;
}

void process_time_destroy(process_time_ctx* record)
{
    delete record;
}

}  // namespace bruk
