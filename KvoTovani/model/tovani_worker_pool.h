// KvoTovani::WorkerPool: threads that measure or bound outside text, given
// their work as values.
//
// start() queues the job under the pool's lock and starts one task of the
// pool, which takes the next job under the same lock: the task itself
// carries nothing across the threads, so everything a worker reads was
// handed over under a lock both threads take, which the thread sanitizer
// sees (it cannot see QThreadPool's own hand-over of a task). A job holds
// values only (texts, limits, a font's description), never an object of the
// GUI thread. Jobs start in the order they came.
//
// Destroying the pool waits for every job started, run or not; a job that
// outlived what it worked for should see so through a value it holds and
// end at once.
//
// measuringWorkers(): threads of such a pool, half the machine's, 2 to 4.
//
// start() and waitForDone(): any thread but a worker's; nothing throws but
// allocation.
#pragma once

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QThreadPool>

#include <deque>
#include <functional>

namespace KvoTovani {

int measuringWorkers();

class WorkerPool {
public:
    explicit WorkerPool(const QString& name, int threads = measuringWorkers());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return m_threads; }
    void start(std::function<void()> job);
    // Waits for every job started, and for the threads to have ended them.
    void waitForDone();

private:
    const int m_threads;
    QMutex m_lock;
    std::deque<std::function<void()>> m_jobs;
    // Last: it goes first, waiting for its tasks, while the queue they
    // read still stands.
    QThreadPool m_pool;
};

}  // namespace KvoTovani
