// bruk::thread_pool: a growable pool of worker threads that run runnables.
//
// execute() hands a runnable to an idle worker, else starts a new worker (up
// to max_threads), else queues it; queued work runs first in, first out. A
// worker that finds no work for idle_ms ends. The pool's shared data lives as
// long as the pool object or any worker, so the pool may be destroyed while
// work is still running: its workers then run what is queued and end as soon
// as they find no work, since nothing can hand them more.
//
// Every runnable given to execute() is either run and then deleted, or only
// deleted: when a worker cannot be started the work is queued if some worker
// lives, otherwise it is deleted, the failure is logged on "thread pool" and
// the ":Error in 'detach'" failure propagates. Deletion never happens under
// the pool's lock.
//
// close() ends the pool for the exit of the process: idle workers end at
// once, busy ones after their job; queued work is deleted unrun, and
// execute() afterwards deletes its runnable, logs and throws
// ":Error in 'execute'".
//
// Threads: all calls are thread-safe. The pool's lock is never held while a
// job runs or is deleted, and never together with the task lock.
#pragma once

#include "base/bruk_executor.h"
#include "base/bruk_lock.h"
#include "base/bruk_refc.h"
#include "base/bruk_thread.h"

#include <deque>
#include <set>

namespace bruk {

class thread_pool_thread;

class thread_pool {
public:
    struct data {
        rec_mutex lock;
        std::deque<runnable> queue;
        std::set<thread_pool_thread*> idle;
        int threads = 0;
        int max_threads = 0;
        long long idle_ms = 0;
        thread::priority priority = thread::priority_normal;
        bool closed = false;
        // False once the pool object is gone.
        bool owned = true;

        data() = default;
        data(const data&) = delete;
        data& operator=(const data&) = delete;
        // Work still queued when the last owner goes is deleted unrun.
        ~data();
    };

    thread_pool(int max_threads, long long idle_ms, thread::priority priority);
    ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    void execute(const runnable& r);
    void close();

    // Live workers, and those of them waiting for work, for monitoring.
    int threads() const;
    int idle_threads() const;

private:
    refc<data> m_data;
};

}  // namespace bruk
