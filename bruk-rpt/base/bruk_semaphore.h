// bruk::semaphore: a counting semaphore with timed waits.
//
// The semaphore is available while its count is above 0. Timed waits measure
// their deadline on the monotonic clock (the condition variable is bound to
// CLOCK_MONOTONIC), so a change of the wall clock neither shortens nor extends
// them; a unit posted exactly at the deadline is still taken.
//
// Thread-safe. Failing pthread calls throw bruk::exception::function with
// "semaphore", "post", "wait" or "cond_"; the destructor never throws.
#pragma once

#include <cstdint>
#include <pthread.h>

namespace bruk {

class semaphore {
public:
    // max_count is accepted and not enforced.
    semaphore(unsigned max_count, unsigned initial_count);
    virtual ~semaphore();
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;

    virtual void wait();
    virtual void post();
    // True when a unit was taken, false when `ms` ran out; ms <= 0 only tries.
    virtual bool wait_ms(long long ms);
    // wait_ms with seconds * 1000.
    virtual bool wait(long seconds);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    int64_t m_count;
};

}  // namespace bruk
