#include "base/bruk_thread_pool.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"

#include <optional>

namespace bruk {

class thread_pool_thread : public thread {
public:
    thread_pool_thread(const refc<thread_pool::data>& pool, const runnable& first)
        : thread(true, std::string(), 0), job(first), m_pool(pool)
    {
    }

    // Guarded by the pool's lock while this worker is in the idle set.
    semaphore wake{2147483647, 0};
    runnable job;
    bool has_job = true;

protected:
    void run() override;

private:
    // Waits for work; false when idle_ms passed without any.
    bool wait_for_job(thread_pool::data& d);

    refc<thread_pool::data> m_pool;
};

void thread_pool_thread::run()
{
    thread_pool::data& d = *m_pool;
    try {
        for (;;) {
            job.run_and_delete();
            {
                rec_lock guard(d.lock);
                if (!d.queue.empty()) {
                    job = d.queue.front();
                    d.queue.pop_front();
                    continue;
                }
                if (d.closed || !d.owned) {
                    --d.threads;
                    return;
                }
                has_job = false;
                d.idle.insert(this);
            }
            if (!wait_for_job(d))
                return;
        }
    } catch (...) {
        // Only a failing lock gets here; the worker cannot go on safely.
    }
}

bool thread_pool_thread::wait_for_job(thread_pool::data& d)
{
    bool woken = false;
    try {
        woken = wake.wait_ms(d.idle_ms);
    } catch (...) {
    }
    rec_lock guard(d.lock);
    if (!has_job) {
        d.idle.erase(this);
        --d.threads;
        return false;
    }
    // Handed a job just as the wait ran out: its wake-up is already posted
    // (under this lock), so take it now rather than at the next idle wait.
    if (!woken)
        wake.wait_ms(0);
    return true;
}

thread_pool::data::~data()
{
    for (const runnable& r : queue)
        r.delete_only();
}

thread_pool::thread_pool(int max_threads, long long idle_ms, thread::priority priority)
{
    m_data->max_threads = max_threads;
    m_data->idle_ms = idle_ms;
    m_data->priority = priority;
}

void thread_pool::execute(const runnable& r)
{
    data& d = *m_data;
    std::optional<exception> failure;
    try {
        rec_lock guard(d.lock);
        if (d.closed)
            throw exception::function("execute");
        if (!d.idle.empty()) {
            thread_pool_thread* worker = *d.idle.begin();
            d.idle.erase(d.idle.begin());
            worker->job = r;
            worker->has_job = true;
            try {
                worker->wake.post();
            } catch (...) {
                // The worker finds its job when its idle wait runs out.
            }
            return;
        }
        if (d.threads >= d.max_threads) {
            d.queue.push_back(r);
            return;
        }
        auto* worker = new thread_pool_thread(m_data, r);
        try {
            worker->detach(d.priority);
        } catch (const exception& e) {
            delete worker;
            if (d.threads == 0)
                throw;
            // A live worker will take it once it is free.
            d.queue.push_back(r);
            fmt_dbg("thread pool", true).fmt_verbose("no new worker, work queued: %1%", e.what());
            return;
        }
        ++d.threads;
        return;
    } catch (const exception& e) {
        failure.emplace(e);
    } catch (...) {
        failure.emplace(exception::function("execute"));
    }
    fmt_dbg("thread pool", true).fmt_verbose("no worker, work dropped: %1%", failure->what());
    r.delete_only();
    throw *failure;
}

namespace {

// Under the pool's lock: each idle worker wakes, finds no job and ends.
void end_idle_workers(thread_pool::data& d)
{
    for (thread_pool_thread* worker : d.idle) {
        try {
            worker->wake.post();
        } catch (...) {
            // It ends when its idle wait runs out.
        }
    }
}

}  // namespace

thread_pool::~thread_pool()
{
    try {
        rec_lock guard(m_data->lock);
        m_data->owned = false;
        end_idle_workers(*m_data);
    } catch (...) {
        // A failing lock: the idle workers end when their wait runs out.
    }
}

void thread_pool::close()
{
    data& d = *m_data;
    std::deque<runnable> unrun;
    {
        rec_lock guard(d.lock);
        d.closed = true;
        unrun.swap(d.queue);
        end_idle_workers(d);
    }
    for (const runnable& r : unrun)
        r.delete_only();
}

int thread_pool::threads() const
{
    rec_lock guard(m_data->lock);
    return m_data->threads;
}

int thread_pool::idle_threads() const
{
    rec_lock guard(m_data->lock);
    return static_cast<int>(m_data->idle.size());
}

}  // namespace bruk
