// Helpers shared by the futures tests.
#pragma once

#include "bruk_executor.h"
#include "bruk_time.h"

#include <chrono>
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

    // Runs and deletes everything queued, including work queued meanwhile.
    void run_all()
    {
        for (;;) {
            bruk::runnable r;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_queue.empty())
                    return;
                r = m_queue.front();
                m_queue.pop_front();
            }
            r.run_and_delete();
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
