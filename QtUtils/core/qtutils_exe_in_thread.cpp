#include "core/qtutils_exe_in_thread.h"

#include <QThread>

#include <mutex>
#include <utility>

namespace QtUtils {

namespace {

// Qt's event queue hands the carrier over behind locks of its own (futexes
// the thread sanitizer cannot see); this lock, taken while posting and
// before the task is taken, makes the hand-over of the task visible to it.
std::mutex& handOver()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

bruk::executor exe_in_thread(QThread* thread)
{
    return bruk::executor{&ExecuteInThread::executor, thread};
}

ExecuteInThread::ExecuteInThread(void (*run)(void*), void (*del)(void*), void* data)
    : m_run(run), m_del(del), m_data(data)
{
}

ExecuteInThread::~ExecuteInThread()
{
    take().delete_only();
}

void ExecuteInThread::executor(void* context, void (*run)(void*), void (*del)(void*), void* data)
{
    ExecuteInThread* carrier = nullptr;
    try {
        carrier = new ExecuteInThread(run, del, data);
    } catch (...) {
        // No carrier, no task: the executor still owes the data its release.
        bruk::runnable{run, del, data}.delete_only();
        return;
    }
    const std::lock_guard<std::mutex> posting(handOver());
    carrier->moveToThread(static_cast<QThread*>(context));
    QMetaObject::invokeMethod(carrier, "execute", Qt::QueuedConnection);
}

void ExecuteInThread::execute()
{
    bruk::runnable task;
    {
        const std::lock_guard<std::mutex> taking(handOver());
        task = take();
    }
    task.run_and_delete();
    deleteLater();
}

bruk::runnable ExecuteInThread::take()
{
    return bruk::runnable{std::exchange(m_run, nullptr), std::exchange(m_del, nullptr),
                          std::exchange(m_data, nullptr)};
}

}  // namespace QtUtils
