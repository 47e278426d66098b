/*
 * Keeps tasks in two maps under one lock: tasks holds the records by id, due holds ids by the time
 * they fall due. Filing adds to both and starts a thread when none runs; that thread takes the
 * earliest slot out of due, copies its entries into jobs and dispatches them with the lock
 * released. A finished turn ends in finish_scheduled_task, which drops the record or files it
 * again. An id that is out for a run is therefore in tasks but not in due, and cancelling it then
 * just marks it. Posts on the wake semaphore cut the thread's sleep short.
 */
#include "base/bruk_scheduler.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_semaphore.h"
#include "base/bruk_thread.h"
#include "base/bruk_thread_pool.h"
#include "base/bruk_time.h"

#include <climits>
#include <map>
#include <set>
#include <vector>

namespace bruk {

// A hook with an id_out parameter is tried before its twin that returns the id. Without either
// plain hook, schedule_task goes on to schedule_task_executor, where the executor hooks still
// apply.
void (*x_schedule_task2)(long long*, long long, int, bool, void (*)(void*), void (*)(void*), void*) = nullptr;
long long (*x_schedule_task)(long long, int, bool, void (*)(void*), void (*)(void*), void*) = nullptr;
void (*x_schedule_task_executor2)(long long*, long long, int, void (*)(void*, void (*)(void*), void (*)(void*), void*),
                                  void*, void (*)(void*), void (*)(void*), void*) = nullptr;
long long (*x_schedule_task_executor)(long long, int, void (*)(void*, void (*)(void*), void (*)(void*), void*), void*,
                                      void (*)(void*), void (*)(void*), void*) = nullptr;
void (*x_cancel_task)(long long) = nullptr;

namespace {

// The record of one task. time is the instant for once_at and the period otherwise; due repeats
// the key the id is filed under, so that unfile can find its slot. running holds from pick-up by
// the scheduler thread until finish_scheduled_task.
struct stask {
    long long time = 0;
    schedule_task_time type = once_at;
    executor exec;
    runnable r;
    bool running = false;
    bool cancelled = false;
    long long due = 0;
};

// A copy of what dispatch needs, so that the record may change once the lock is released.
struct job {
    long long id;
    executor exec;
    runnable r;
};

// Everything below is guarded by the task lock. The state is made on first
// use and never destroyed, so a scheduler thread still alive at process exit
// never meets destroyed maps.
struct scheduler_state {
    std::map<long long, stask> tasks;
    // Ordered by time, so begin() is the earliest slot; ids sharing a time are picked up in
    // ascending order.
    std::map<long long, std::set<long long>> due;
    long long last_id = 0;
    semaphore* wake = nullptr;
    bool running = false;
    bool closed = false;
    thread_pool* pool = nullptr;
};

scheduler_state& state()
{
    static auto* s = new scheduler_state;
    return *s;
}

// Call under the task lock, which keeps two threads from each making one. The semaphore is not
// deleted, so handle_stasks may keep its address after unlocking.
semaphore& wake_semaphore(scheduler_state& s)
{
    if (!s.wake)
        s.wake = new semaphore(2147483647, 0);
    return *s.wake;
}

// Frees a runnable once the task lock is gone: declared before the lock's
// guard, it is destroyed after it.
struct delay_delete {
    runnable r;
    ~delay_delete() { r.delete_only(); }
};

void handle_stasks();

class stask_thread : public thread {
public:
    stask_thread() : thread(true, std::string(), 0) {}

protected:
    void run() override
    {
        try {
            handle_stasks();
        } catch (...) {
            // A failing lock: let the next filing start a fresh thread.
            try {
                rec_lock guard(task_lock());
                state().running = false;
            } catch (...) {
            }
        }
    }
};

// Under the task lock.
void new_stask_thread_(scheduler_state& s)
{
    auto* t = new stask_thread;
    try {
        // The new thread's first step is to take the task lock, which the caller still holds, so
        // it cannot clear running before it is set below.
        t->detach(thread::priority_normal);
    } catch (...) {
        delete t;
        throw;
    }
    s.running = true;
}

// Under the task lock.
void unfile(scheduler_state& s, long long id, long long due)
{
    auto slot = s.due.find(due);
    if (slot == s.due.end())
        return;
    slot->second.erase(id);
    // Empty slots must go: handle_stasks takes due.empty() to mean that there is nothing left to
    // wait for.
    if (slot->second.empty())
        s.due.erase(slot);
}

// Under the task lock: files id under due, starting a scheduler thread when
// none runs. When the thread cannot start the id stays filed for the next
// thread, and the failure propagates.
void add_timed_task(scheduler_state& s, long long id, long long due)
{
    s.due[due].insert(id);
    if (!s.running && !s.closed)
        new_stask_thread_(s);
}

// The bookkeeping after a handed-out task's turn, run or not.
void finish_scheduled_task(long long id)
{
    delay_delete later{};
    rec_lock guard(task_lock());
    scheduler_state& s = state();
    auto it = s.tasks.find(id);
    // The record is looked up afresh by id, because the lock was free during the run and a
    // cancellation may have marked it.
    if (it == s.tasks.end())
        return;
    stask& t = it->second;
    if (t.cancelled || t.type == once_at) {
        later.r = t.r;
        s.tasks.erase(it);
        return;
    }
    t.running = false;
    // The period counts from the end of the run, so runs don't overlap and delays add up: with a
    // period of 500, a run due at 1500 that ends at 1530 is next due at 2030.
    t.due = relative_time() + t.time;
    try {
        add_timed_task(s, id, t.due);
    } catch (const exception& e) {
        fmt_dbg("scheduler", true).fmt_verbose("task %1% waits for the next scheduler thread: %2%", id, e.what());
    }
}

// What the task throws is swallowed, so its turn is finished in either case and a periodic task
// that throws is filed again.
void run_scheduled_task(long long id, const runnable& r)
{
    try {
        if (r.run)
            r.run(r.data);
    } catch (...) {
    }
    finish_scheduled_task(id);
}

// What a task's executor receives.
struct stask_run_task {
    long long id;
    runnable r;
    bool ran = false;

    void run()
    {
        // Set before the task runs, so that the destructor doesn't finish the same turn a second
        // time.
        ran = true;
        run_scheduled_task(id, r);
        // The scheduler thread may be asleep until a later time than the one this task was just
        // filed under; the post makes it look again.
        wake();
    }

    // Dropped by its executor without a run: the task's turn is over all
    // the same, so a once-only task is freed and a periodic one filed again.
    ~stask_run_task()
    {
        if (ran)
            return;
        try {
            finish_scheduled_task(id);
            wake();
        } catch (...) {
        }
    }

    static void wake()
    {
        rec_lock guard(task_lock());
        wake_semaphore(state()).post();
    }
};

void dispatch(const job& j)
{
    // With no executor the task runs right here on the scheduler thread. No post is needed, as
    // handle_stasks reads the maps again after the batch.
    if (!j.exec.execute) {
        run_scheduled_task(j.id, j.r);
        return;
    }
    auto* handed = new stask_run_task{j.id, j.r};
    try {
        j.exec.execute(j.exec.ctx, &runnable_f<stask_run_task>::run, &runnable_f<stask_run_task>::del, handed);
    } catch (const exception& e) {
        // The executor owned the hand-off from the call on.
        fmt_dbg("scheduler", true).fmt_verbose("executor failed for task %1%: %2%", j.id, e.what());
    }
}

void handle_stasks()
{
    semaphore* wake = nullptr;
    {
        rec_lock guard(task_lock());
        wake = &wake_semaphore(state());
    }
    std::vector<job> jobs;
    for (;;) {
        long long wait = 0;
        {
            rec_lock guard(task_lock());
            scheduler_state& s = state();
            if (s.due.empty() || s.closed) {
                // Cleared under the same lock that found nothing due. A later filing thus sees
                // false and starts a thread, while an earlier one would have been found in due.
                s.running = false;
                return;
            }
            const auto earliest = s.due.begin();
            const long long now = relative_time();
            // With the earliest slot at 1500 and the clock at 1200 the thread sleeps for 300 at
            // most; a slot at or before the present is taken whole.
            if (now < earliest->first) {
                wait = earliest->first - now;
            } else {
                for (long long id : earliest->second) {
                    const auto it = s.tasks.find(id);
                    if (it == s.tasks.end())
                        continue;
                    // From here on cancel_task leaves the record in place, which keeps the
                    // runnable copied into jobs valid until its turn is over.
                    it->second.running = true;
                    jobs.push_back(job{id, it->second.exec, it->second.r});
                }
                s.due.erase(earliest);
            }
        }
        if (jobs.empty()) {
            // The result doesn't matter: after a post or a timeout the loop reads the maps again.
            // Posts that pile up during a batch cost one extra pass each.
            wake->wait_ms(wait);
            continue;
        }
        for (const job& j : jobs)
            dispatch(j);
        jobs.clear();
    }
}

long long due_time(long long time, schedule_task_time type)
{
    switch (type) {
    case once_at:
        return time;
    case every_after:
        return relative_time() + time;
    case every_now:
        // Zero sorts ahead of later times, so the task goes out on the thread's next pass.
        return 0;
    }
    throw exception::function("schedule_task");
}

}  // namespace

void schedule_task_executor(long long* id_out, long long time, schedule_task_time type, const executor& e,
                            const runnable& r)
{
    if (x_schedule_task_executor2) {
        x_schedule_task_executor2(id_out, time, type, e.execute, e.ctx, r.run, r.del, r.data);
        return;
    }
    if (x_schedule_task_executor) {
        const long long id = x_schedule_task_executor(time, type, e.execute, e.ctx, r.run, r.del, r.data);
        if (id_out)
            *id_out = id;
        return;
    }
    // An unknown type throws here, before anything is filed.
    const long long due = due_time(time, type);
    rec_lock guard(task_lock());
    scheduler_state& s = state();
    semaphore& wake = wake_semaphore(s);
    const long long id = s.last_id + 1;
    s.tasks[id] = stask{time, type, e, r, false, false, due};
    s.last_id = id;
    try {
        add_timed_task(s, id, due);
    } catch (...) {
        // add_timed_task leaves the id filed when the thread cannot start, so both maps are undone
        // here and the caller keeps the runnable. last_id stays advanced, which leaves a gap in
        // the ids.
        unfile(s, id, due);
        s.tasks.erase(id);
        throw;
    }
    // Written while the lock is held, so the caller's id is in place before the scheduler thread
    // can pick the task up.
    if (id_out)
        *id_out = id;
    wake.post();
}

void schedule_task(long long* id_out, long long time, schedule_task_time type, bool in_pool, const runnable& r)
{
    if (x_schedule_task2) {
        x_schedule_task2(id_out, time, type, in_pool, r.run, r.del, r.data);
        return;
    }
    if (x_schedule_task) {
        const long long id = x_schedule_task(time, type, in_pool, r.run, r.del, r.data);
        if (id_out)
            *id_out = id;
        return;
    }
    schedule_task_executor(id_out, time, type, in_pool ? scheduler_pool() : executor{}, r);
}

void cancel_task(long long id)
{
    if (x_cancel_task) {
        x_cancel_task(id);
        return;
    }
    delay_delete later{};
    rec_lock guard(task_lock());
    scheduler_state& s = state();
    auto it = s.tasks.find(id);
    if (it == s.tasks.end())
        return;
    stask& t = it->second;
    if (t.running) {
        t.cancelled = true;
        return;
    }
    unfile(s, id, t.due);
    // Copied out before erase ends the life of t; later deletes it after the guard has released
    // the lock.
    later.r = t.r;
    s.tasks.erase(it);
    // The slot just removed may be the one the thread is sleeping for; woken, it picks a new time
    // or ends.
    wake_semaphore(s).post();
}

executor scheduler_pool()
{
    rec_lock guard(task_lock());
    scheduler_state& s = state();
    if (!s.pool)
        s.pool = new thread_pool(INT_MAX, 5000, thread::priority_normal);
    return executor_f<thread_pool>::make(s.pool);
}

bool scheduler_running()
{
    rec_lock guard(task_lock());
    return state().running;
}

void close_scheduler()
{
    thread_pool* pool = nullptr;
    {
        rec_lock guard(task_lock());
        scheduler_state& s = state();
        s.closed = true;
        pool = s.pool;
        // Wakes a sleeping thread so that it sees closed now and not at its next due time.
        wake_semaphore(s).post();
    }
    // The pool's lock is never taken under the task lock.
    if (pool)
        pool->close();
}

}  // namespace bruk
