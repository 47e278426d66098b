// Runtime tasks run in a Qt thread: exe_in_thread(thread) is a bruk::executor
// whose tasks run in that thread's event loop, one at a time, in the order
// they were executed. The application passes the GUI thread, so runtime work
// (futures, pcall continuations) can touch Qt objects.
//
// Each task travels in an ExecuteInThread carrier made by the execute
// function on the calling thread, moved to the target thread and invoked
// there by a queued call: the task never runs inside the execute call, even
// on the target thread itself. execute() calls run(data), then del(data) even
// when run threw, then deletes the carrier later; a carrier destroyed before
// it ran calls del(data). So every task's data is released exactly once.
// Exceptions from run and del are swallowed; results travel through the
// runtime's futures.
//
// Thread-safety: the execute function may be called on any thread; the
// target thread must outlive its tasks. Nothing throws into the caller or
// into Qt's event loop.
#pragma once

#include "base/bruk_executor.h"

#include <QObject>

class QThread;

namespace QtUtils {

bruk::executor exe_in_thread(QThread* thread);

class ExecuteInThread : public QObject {
    Q_OBJECT

public:
    ExecuteInThread(void (*run)(void*), void (*del)(void*), void* data);
    ~ExecuteInThread() override;
    ExecuteInThread(const ExecuteInThread&) = delete;
    ExecuteInThread& operator=(const ExecuteInThread&) = delete;

    // The execute function of exe_in_thread's executors; context is the
    // target QThread.
    static void executor(void* context, void (*run)(void*), void (*del)(void*), void* data);

public slots:
    void execute();

private:
    bruk::runnable take();

    void (*m_run)(void*);
    void (*m_del)(void*);
    void* m_data;
};

}  // namespace QtUtils
