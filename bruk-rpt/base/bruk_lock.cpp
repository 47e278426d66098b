/*
 * Turns failing pthread mutex calls into exceptions and builds the process-wide locks on top. The
 * mutexes share one recursive attribute, prepared on first use, and rec_lock pairs lock with
 * unlock. The global lock is reached through function pointers that stay null until init_bruklock
 * or a host fills them, which has to happen before the first global_lock.
 */
#include "base/bruk_lock.h"

#include "base/bruk_exception.h"

#include <cstdlib>
#include <mutex>

namespace bruk {

rec_mutex* g_global_mutex = nullptr;
void (*bruk_lock)() = nullptr;
void (*bruk_unlock)() = nullptr;

namespace {

pthread_mutexattr_t recursive_attribute;
std::once_flag attribute_once;

// The attribute is prepared once per process whether or not init_bruklock has
// run yet, so a mutex made early (a test, a static) is still recursive.
const pthread_mutexattr_t* recursive_attr()
{
    std::call_once(attribute_once, [] {
        if (pthread_mutexattr_init(&recursive_attribute) != 0 ||
            pthread_mutexattr_settype(&recursive_attribute, PTHREAD_MUTEX_RECURSIVE) != 0)
            std::abort();
    });
    return &recursive_attribute;
}

void default_lock()
{
    g_global_mutex->lock();
}

void default_unlock()
{
    g_global_mutex->unlock();
}

}  // namespace

rec_mutex::rec_mutex()
{
    if (pthread_mutex_init(&m_mutex, recursive_attr()) != 0)
        throw exception::function("rec_mutex");
}

rec_mutex::~rec_mutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void rec_mutex::lock()
{
    if (pthread_mutex_lock(&m_mutex) != 0)
        throw exception::function("lock");
}

void rec_mutex::unlock()
{
    if (pthread_mutex_unlock(&m_mutex) != 0)
        throw exception::function("unlock");
}

rec_lock::rec_lock(rec_mutex& mutex) : m_mutex(&mutex)
{
    m_mutex->lock();
}

rec_lock::rec_lock(rec_mutex* mutex) : m_mutex(mutex)
{
    m_mutex->lock();
}

rec_lock::~rec_lock()
{
    // Destructors are noexcept by default, so an exception leaving here would terminate the
    // process; a failed unlock is dropped instead.
    try {
        m_mutex->unlock();
    } catch (...) {
    }
}

int init_bruklock()
{
    recursive_attr();
    // One non-null pointer among the three leaves all of them as they are, so a repeated call
    // makes no second mutex.
    if (g_global_mutex || bruk_lock || bruk_unlock)
        return 0;
    g_global_mutex = new rec_mutex;
    bruk_lock = default_lock;
    bruk_unlock = default_unlock;
    return 0;
}

rec_mutex* task_lock()
{
    static rec_mutex* lock = new rec_mutex;
    return lock;
}

}  // namespace bruk
