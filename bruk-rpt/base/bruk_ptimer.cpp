#include "base/bruk_ptimer.h"

#include "base/bruk_executor.h"
#include "base/bruk_scheduler.h"

namespace bruk {

namespace {

struct ptimer_task {
    fut<int> f;

    void run()
    {
        try {
            f.set(1);
        } catch (...) {
        }
    }

    // Reached after the run or after a cancellation; only the latter still
    // finds the future pending.
    ~ptimer_task()
    {
        try {
            if (f.pending())
                f.set_exception(exception());
        } catch (...) {
        }
    }
};

}  // namespace

fut<int> ptimer(long long due, long long* id_out)
{
    fut<int> f;
    auto* task = new ptimer_task{f};
    try {
        schedule_task(id_out, due, once_at, false, runnable_f<ptimer_task>::make(task));
    } catch (...) {
        delete task;
        throw;
    }
    return f;
}

}  // namespace bruk
