/*
 * Queues tasks under a lock and runs them in order, releasing the lock first so that a running
 * task can queue more.
 */
#include "base/bruk_piggyback_executor.h"

namespace bruk {

piggyback_executor::~piggyback_executor()
{
    for (const runnable& task : tasks)
        task.delete_only();
}

void piggyback_executor::execute(const runnable& task)
{
    {
        rec_lock guard(mutex);
        try {
            tasks.push_back(task);
        } catch (...) {
            // The queue owns its tasks, so one it cannot store is deleted here.
            task.delete_only();
            throw;
        }
    }
    wake_up();
}

void piggyback_executor::execute_tasks()
{
    for (;;) {
        runnable task;
        {
            rec_lock guard(mutex);
            if (tasks.empty())
                return;
            task = tasks.front();
            tasks.pop_front();
        }
        task.run_and_delete();
    }
}

}  // namespace bruk
