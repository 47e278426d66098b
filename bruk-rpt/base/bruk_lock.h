// Recursive mutexes and the process-wide locks.
//
// bruk::rec_mutex is a recursive pthread mutex: the owning thread may lock it
// again and needs one unlock per lock. bruk::rec_lock is its scoped guard.
//
// The global lock guards all transport state; it is entered through the hook
// pointers bruk_lock / bruk_unlock, which init_bruklock() points at the default
// mutex unless a host supplied its own pair. The task lock guards the
// scheduler's table. Both are recursive and live until the process ends.
//
// Failing pthread calls throw bruk::exception::function with the operation's
// name ("rec_mutex", "lock", "unlock"); destructors never throw.
#pragma once

#include <pthread.h>

namespace bruk {

class rec_mutex {
public:
    rec_mutex();
    ~rec_mutex();
    rec_mutex(const rec_mutex&) = delete;
    rec_mutex& operator=(const rec_mutex&) = delete;

    void lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

class rec_lock {
public:
    explicit rec_lock(rec_mutex& mutex);
    explicit rec_lock(rec_mutex* mutex);
    ~rec_lock();
    rec_lock(const rec_lock&) = delete;
    rec_lock& operator=(const rec_lock&) = delete;

private:
    rec_mutex* m_mutex;
};

// Sets up the recursive attribute and, unless a host installed its own hooks,
// the global mutex with the default hooks. Always returns 0.
int init_bruklock();

extern rec_mutex* g_global_mutex;
extern void (*bruk_lock)();
extern void (*bruk_unlock)();

// Scoped hold of the global lock.
class global_lock {
public:
    global_lock() { bruk_lock(); }
    ~global_lock() { bruk_unlock(); }
    global_lock(const global_lock&) = delete;
    global_lock& operator=(const global_lock&) = delete;
};

// The scheduler's lock, created on the first call.
rec_mutex* task_lock();

}  // namespace bruk
