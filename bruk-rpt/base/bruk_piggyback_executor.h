// bruk::piggyback_executor: an executor whose queued tasks run on a thread
// that exists for another job (the socket poller's first thread), whenever
// that thread calls execute_tasks.
//
// execute() queues a task and calls wake_up(), which the deriving class
// implements so that the hosting thread comes round to execute_tasks soon.
// The queue is guarded by the executor's own mutex; tasks run without it.
// Tasks still queued when the executor is destroyed are deleted, not run.
// Nothing here throws except allocation and what wake_up throws.
#pragma once

#include "base/bruk_executor.h"
#include "base/bruk_lock.h"

#include <deque>

namespace bruk {

class piggyback_executor {
public:
    piggyback_executor() = default;
    piggyback_executor(const piggyback_executor&) = delete;
    piggyback_executor& operator=(const piggyback_executor&) = delete;

    virtual void wake_up() = 0;
    virtual ~piggyback_executor();

    void execute(const runnable& task);
    // Runs queued tasks on the calling thread until the queue is found empty.
    void execute_tasks();

private:
    rec_mutex mutex;
    std::deque<runnable> tasks;
};

}  // namespace bruk
