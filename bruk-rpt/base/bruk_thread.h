// bruk::thread: base of the runtime's worker threads.
//
// A thread object is created not started; detach() starts it once and run()
// is called once on the new thread. With auto_delete the object deletes itself
// after run() returns; otherwise its owner calls join() and then deletes it.
// join() is needed because the derived part of the object is destroyed before
// the base destructor runs, while run() may still be using it; the base
// destructor waits as well, as a last guard. Both return at once for a thread
// never started. run() must catch its own exceptions.
//
// The system thread outlives run(): what the libraries below keep per thread
// (the TLS library's error queue) is freed as it ends. So no owner waits for
// it; every started thread is joined by the module, at a later detach() once
// it has ended, or by join_all_threads() when the process exits, which makes
// sure that none is still running when the libraries clean up.
//
// init_thread() must have run before the first detach(). A start that fails,
// or that comes after refuse_thread_starts(), is counted in
// *thread_startup_error, logged on the "thread startup" channel and reported
// by throwing ":Error in 'detach'"; the object is left intact.
#pragma once

#include "base/bruk_lock.h"
#include "base/bruk_semaphore.h"

#include <pthread.h>
#include <string>

namespace bruk {

class thread {
public:
    enum priority { priority_normal = 0 };

    thread(bool auto_delete, const std::string& name, int number);
    virtual ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    void detach(priority p = priority_normal);
    // Waits until run() has returned; may be called more than once.
    void join();
    const std::string& name() const { return m_name; }

protected:
    virtual void run() = 0;

private:
    static void* thread_starter(void* self);

    std::string m_name;
    semaphore m_finished;
    bool m_auto_delete;
    bool m_started = false;
    pthread_t m_handle{};
};

void init_thread();
pthread_t get_current_thread_id();

// For the exit of the process: every later detach() fails. Thread-safe.
void refuse_thread_starts();
// Waits until every thread that detach() started has ended, at most
// limit_ms in all, and joins each; false (and a line on "thread startup")
// when some had not ended by then. Call after refuse_thread_starts(), once
// the owners of long-lived threads were told to end them; never on a thread
// of this module. Thread-safe.
bool join_all_threads(long long limit_ms);

extern int* thread_startup_error;
// Called at the end of every thread body when set (watchdog support).
extern void (*_unprevent_timeout)();
// Serialises the start and end of threads and guards the watchdog's tables;
// created by init_thread().
extern rec_mutex* m_threads_mtx;

}  // namespace bruk
