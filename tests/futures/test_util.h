// Helpers shared by the futures tests.
#pragma once

#include "base/bruk_executor.h"
#include "base/bruk_time.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace testutil {

// An executor that only collects; the test decides when work runs.
class manual_executor {
public:
    bruk::executor get() { return bruk::executor_f<manual_executor>::make(this); }

    void execute(const bruk::runnable& r)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_queue.push_back(r);
    }

    size_t size()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_queue.size();
    }

    // Runs and deletes the oldest queued work; false when nothing is queued.
    bool run_next()
    {
        bruk::runnable r;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_queue.empty())
                return false;
            r = m_queue.front();
            m_queue.pop_front();
        }
        r.run_and_delete();
        return true;
    }

    // Runs and deletes everything queued, including work queued meanwhile.
    void run_all()
    {
        while (run_next()) {
        }
    }

    // Deletes everything queued without running it.
    void drop_all()
    {
        std::deque<bruk::runnable> dropped;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            dropped.swap(m_queue);
        }
        for (const bruk::runnable& r : dropped)
            r.delete_only();
    }

    ~manual_executor() { drop_all(); }

private:
    std::mutex m_mutex;
    std::deque<bruk::runnable> m_queue;
};

// A gate that work waits at until the test opens it; the test can wait
// until some work has arrived at it.
class gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_open; });
    }
    void wait_entered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_entered = false;
    bool m_open = false;
};

// Polls until cond() holds or limit_ms passes; the result of the last poll.
template <typename Cond>
bool eventually(Cond cond, long long limit_ms = 5000)
{
    const long long end = bruk::relative_time() + limit_ms;
    while (!cond()) {
        if (bruk::relative_time() > end)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testutil
