/*
 * Builds a counting semaphore from a pthread mutex, a condition variable and a signed count that
 * the mutex guards. post adds a unit and signals one waiter; the waits take a unit as soon as the
 * count is above 0. Each waiter tests the count again after waking, since a wake-up alone doesn't
 * prove that a unit is left.
 */
#include "base/bruk_semaphore.h"

#include "base/bruk_exception.h"
#include "base/bruk_time.h"

#include <cerrno>
#include <ctime>

namespace bruk {

namespace {

// Scoped hold of a plain pthread mutex.
class slock {
public:
    explicit slock(pthread_mutex_t& mutex) : m_mutex(mutex)
    {
        if (pthread_mutex_lock(&m_mutex) != 0)
            throw exception::function("slock");
    }
    ~slock() { pthread_mutex_unlock(&m_mutex); }
    slock(const slock&) = delete;
    slock& operator=(const slock&) = delete;

private:
    pthread_mutex_t& m_mutex;
};

}  // namespace

semaphore::semaphore(unsigned, unsigned initial_count) : m_count(static_cast<int64_t>(initial_count))
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        throw exception::function("semaphore");
    pthread_condattr_t attr;
    bool ok = pthread_condattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 && pthread_cond_init(&m_cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!ok) {
        // A constructor that throws gets no destructor call, so the mutex is released by hand.
        pthread_mutex_destroy(&m_mutex);
        throw exception::function("semaphore");
    }
}

semaphore::~semaphore()
{
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void semaphore::post()
{
    slock guard(m_mutex);
    ++m_count;
    if (pthread_cond_signal(&m_cond) != 0)
        throw exception::function("post");
}

void semaphore::wait()
{
    slock guard(m_mutex);
    while (m_count <= 0) {
        if (pthread_cond_wait(&m_cond, &m_mutex) != 0)
            throw exception::function("wait");
    }
    --m_count;
}

bool semaphore::wait_ms(long long ms)
{
    // The deadline is absolute and fixed before the mutex is taken: time spent on the lock counts
    // towards it, and an early wake-up doesn't extend it.
    timespec deadline{};
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        throw exception::function("cond_");
    if (ms > 0)
        add_ms(deadline, ms);

    slock guard(m_mutex);
    for (;;) {
        // The count is tested before the clock, so a post that lands at the
        // deadline is still taken.
        if (m_count > 0) {
            --m_count;
            return true;
        }
        // Reached with no unit free, so a call with 0 or less returns without sleeping.
        if (ms <= 0)
            return false;
        const int rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
        if (rc == ETIMEDOUT) {
            if (m_count > 0) {
                --m_count;
                return true;
            }
            return false;
        }
        if (rc != 0 && rc != EINTR)
            throw exception::function("cond_");
    }
}

bool semaphore::wait(long seconds)
{
    // Widened before multiplying, so the product is formed in long long; 2 seconds become 2000 ms.
    return wait_ms(static_cast<long long>(seconds) * 1000);
}

}  // namespace bruk
