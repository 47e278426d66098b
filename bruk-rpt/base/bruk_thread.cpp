#include "base/bruk_thread.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

namespace bruk {

int* thread_startup_error = nullptr;
void (*_unprevent_timeout)() = nullptr;
rec_mutex* m_threads_mtx = nullptr;

namespace {

// The threads detach() started. Made by init_thread() and never destroyed,
// so threads ending while the process exits still find it.
struct thread_registry {
    std::mutex mutex;
    std::condition_variable thread_ended;
    // Started threads whose body has not returned yet.
    int running = 0;
    // Threads whose body has returned and that nobody joined yet.
    std::vector<pthread_t> ended;
    bool refused = false;
};

thread_registry* registry = nullptr;

// Under the registry's mutex: joins the ended threads that are gone already,
// without waiting for the others.
void join_gone_threads(thread_registry& r)
{
    std::vector<pthread_t> still;
    for (pthread_t handle : r.ended) {
        if (pthread_tryjoin_np(handle, nullptr) != 0)
            still.push_back(handle);
    }
    r.ended.swap(still);
}

}  // namespace

void init_thread()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (!m_threads_mtx)
        m_threads_mtx = new rec_mutex;
    if (!thread_startup_error)
        thread_startup_error = new int(0);
    if (!registry)
        registry = new thread_registry;
}

void refuse_thread_starts()
{
    std::lock_guard<std::mutex> lock(registry->mutex);
    registry->refused = true;
}

bool join_all_threads(long long limit_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    std::vector<pthread_t> ended;
    int running = 0;
    {
        std::unique_lock<std::mutex> lock(registry->mutex);
        registry->thread_ended.wait_until(lock, deadline, [] { return registry->running == 0; });
        running = registry->running;
        ended.swap(registry->ended);
    }
    // An ended thread has only its exit left: what the libraries keep per
    // thread is freed then.
    std::vector<pthread_t> unjoined;
    for (pthread_t handle : ended) {
        const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration());
        const auto until = std::chrono::system_clock::now().time_since_epoch() + left;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until);
        timespec at{};
        at.tv_sec = static_cast<time_t>(seconds.count());
        at.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(until - seconds).count());
        if (pthread_timedjoin_np(handle, nullptr, &at) != 0)
            unjoined.push_back(handle);
    }
    if (running == 0 && unjoined.empty())
        return true;
    {
        std::lock_guard<std::mutex> lock(registry->mutex);
        registry->ended.insert(registry->ended.end(), unjoined.begin(), unjoined.end());
    }
    fmt_dbg("thread startup", true)
        .fmt_verbose("%1% threads still running and %2% not gone at the end", running, unjoined.size());
    return false;
}

pthread_t get_current_thread_id()
{
    return pthread_self();
}

thread::thread(bool auto_delete, const std::string& name, int number)
    : m_name(name.empty() ? std::string() : name + ":" + std::to_string(number)),
      m_finished(1, 1),
      m_auto_delete(auto_delete)
{
}

thread::~thread()
{
    try {
        m_finished.wait();
    } catch (...) {
    }
}

void thread::detach(priority)
{
    rec_lock guard(m_threads_mtx);
    if (m_started)
        throw exception::function("detach");
    fmt_dbg log("thread startup", true);
    try {
        {
            // Counted before it exists, so that join_all_threads cannot miss
            // a thread started while it waits.
            std::lock_guard<std::mutex> lock(registry->mutex);
            join_gone_threads(*registry);
            if (registry->refused) {
                log.fmt_verbose("no thread starts while the process exits");
                throw exception::function("detach");
            }
            ++registry->running;
        }
        const int rc = pthread_create(&m_handle, nullptr, &thread::thread_starter, this);
        if (rc != 0) {
            {
                std::lock_guard<std::mutex> lock(registry->mutex);
                --registry->running;
            }
            registry->thread_ended.notify_all();
            log.fmt_verbose("pthread_create failed: %1%", system_error_string(rc));
            throw exception::function("detach");
        }
        m_started = true;
        m_finished.wait();
    } catch (...) {
        ++*thread_startup_error;
        log.fmt_verbose("error count: %1%", *thread_startup_error);
        throw;
    }
}

void thread::join()
{
    m_finished.wait();
    m_finished.post();
}

void* thread::thread_starter(void* arg)
{
    auto* self = static_cast<thread*>(arg);
    {
        // run() must not start before detach() has finished its bookkeeping.
        rec_lock guard(m_threads_mtx);
    }
    self->run();
    // Read the flag first: a waiting destructor may free the object as soon
    // as the finish unit is posted.
    const bool auto_delete = self->m_auto_delete;
    self->m_finished.post();
    if (auto_delete)
        delete self;
    {
        rec_lock guard(m_threads_mtx);
        if (_unprevent_timeout)
            _unprevent_timeout();
    }
    {
        std::lock_guard<std::mutex> lock(registry->mutex);
        registry->ended.push_back(pthread_self());
        --registry->running;
    }
    registry->thread_ended.notify_all();
    return nullptr;
}

}  // namespace bruk
