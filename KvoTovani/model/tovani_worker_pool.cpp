/*
 * Runs queued jobs on a QThreadPool. start() adds one job and then one pool task, and each task
 * takes exactly one job, so a task that looks finds the queue filled.
 */
#include "model/tovani_worker_pool.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <algorithm>
#include <utility>

namespace KvoTovani {

int measuringWorkers()
{
    // With 16 ideal threads half is 8, cut to 4; with 2 it is 1, raised to 2.
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

WorkerPool::WorkerPool(const QString& name, int threads) : m_threads(std::max(1, threads))
{
    m_pool.setMaxThreadCount(m_threads);
    m_pool.setObjectName(name);
}

WorkerPool::~WorkerPool()
{
    m_pool.waitForDone();
}

void WorkerPool::start(std::function<void()> job)
{
    {
        const QMutexLocker locker(&m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_pool.start([this] {
        std::function<void()> next;
        {
            const QMutexLocker locker(&m_lock);
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        next();
    });
}

void WorkerPool::waitForDone()
{
    m_pool.waitForDone();
}

}  // namespace KvoTovani
