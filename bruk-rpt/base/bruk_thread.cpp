#include "base/bruk_thread.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"

#include <cstdlib>
#include <ctime>

namespace bruk {

int* thread_startup_error = nullptr;
void (*_unprevent_timeout)() = nullptr;
rec_mutex* m_threads_mtx = nullptr;

namespace {

pthread_attr_t detached_attribute;

}  // namespace

void init_thread()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    if (!m_threads_mtx)
        m_threads_mtx = new rec_mutex;
    if (!thread_startup_error)
        thread_startup_error = new int(0);
    if (pthread_attr_init(&detached_attribute) != 0 ||
        pthread_attr_setdetachstate(&detached_attribute, PTHREAD_CREATE_DETACHED) != 0)
        throw exception::function("init_thread");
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
        const int rc = pthread_create(&m_handle, &detached_attribute, &thread::thread_starter, this);
        if (rc != 0) {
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
    rec_lock guard(m_threads_mtx);
    if (_unprevent_timeout)
        _unprevent_timeout();
    return arg;
}

}  // namespace bruk
