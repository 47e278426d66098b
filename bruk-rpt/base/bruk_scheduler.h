// The task scheduler: runnables filed under due times on relative_time().
//
// A task runs once at a given instant (once_at), or periodically: every_after
// first runs one period after filing, every_now at once; each later run is
// due one period after the previous run ended. A task runs on its executor
// (the scheduler pool when filed with in_pool) or, with the null executor, on
// the scheduler thread itself, which then dispatches nothing else until it
// returns. Ids start at 1 and are never reused.
//
// The scheduler thread is started when a task is filed and none runs; it
// sleeps until the earliest due time, is woken by every filing and
// cancellation and after each run it handed out, and ends as soon as nothing
// is filed under a due time (tasks still running do not keep it), or once
// close_scheduler() was called: from then on tasks are still filed and
// cancelled, but none runs.
//
// Ownership: the scheduler owns a filed runnable until it deletes it, after
// its once-only run, after the run during which it was cancelled, or at once
// when cancelled while filed. An executor that drops a handed-out task
// without running it counts as having run it. Deletion never happens under
// the task lock.
//
// Threads: any thread may file, cancel or ask for the pool. The task lock
// guards the scheduler's state and is never held while a task runs or is
// deleted. Throws: a failure to allocate or to start the scheduler thread
// reaches the filing caller, with nothing filed and the runnable still the
// caller's.
#pragma once

#include "base/bruk_executor.h"

namespace bruk {

enum schedule_task_time { once_at = 0, every_after = 1, every_now = 2 };

// time: the due instant for once_at, else the period in milliseconds.
void schedule_task_executor(long long* id_out, long long time, schedule_task_time type, const executor& e,
                            const runnable& r);
void schedule_task(long long* id_out, long long time, schedule_task_time type, bool in_pool, const runnable& r);
// A running task finishes its run and is then removed; an id that is not
// filed is ignored.
void cancel_task(long long id);

// The process's one thread pool (no practical bound on workers, idle workers
// end after 5000 ms) as an executor; made on first use, never destroyed.
// Blocking work such as connecting runs on it.
executor scheduler_pool();

// Whether a scheduler thread exists, for monitoring.
bool scheduler_running();

// For the exit of the process: ends the scheduler thread after the task it
// runs, if any, and closes the scheduler pool (see thread_pool::close).
void close_scheduler();

// Replacement hooks a host may fill; in this system they stay null and the
// built-in scheduler serves.
extern void (*x_schedule_task2)(long long* id_out, long long time, int type, bool in_pool, void (*run)(void*),
                                void (*del)(void*), void* data);
extern long long (*x_schedule_task)(long long time, int type, bool in_pool, void (*run)(void*),
                                    void (*del)(void*), void* data);
extern void (*x_schedule_task_executor2)(long long* id_out, long long time, int type,
                                         void (*execute)(void*, void (*)(void*), void (*)(void*), void*),
                                         void* ctx, void (*run)(void*), void (*del)(void*), void* data);
extern long long (*x_schedule_task_executor)(long long time, int type,
                                             void (*execute)(void*, void (*)(void*), void (*)(void*), void*),
                                             void* ctx, void (*run)(void*), void (*del)(void*), void* data);
extern void (*x_cancel_task)(long long id);

}  // namespace bruk
