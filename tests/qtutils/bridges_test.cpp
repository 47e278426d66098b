// Runtime tasks carried into the GUI thread, and runtime log lines reaching
// Qt's message handler.
#include "qt_wait.h"

#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_log.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the tasks did; touched only on the GUI thread, where tasks run.
struct Journal {
    // Task indexes in the order runTask saw them, including those of tasks that then threw.
    std::vector<int> runs;
    std::vector<int> deletes;
    std::vector<QThread*> threads;
};

// Made by execute and freed by deleteTask; the journal is borrowed and must outlive the task.
struct Task {
    Journal* journal;
    int index;
    bool throws;
};

void runTask(void* data)
{
    auto* task = static_cast<Task*>(data);
    task->journal->runs.push_back(task->index);
    task->journal->threads.push_back(QThread::currentThread());
    if (task->throws)
        throw bruk::exception("task failed on purpose");
}

// Records the index while the task still exists, then frees it; an entry in deletes therefore
// marks the task's end.
void deleteTask(void* data)
{
    auto* task = static_cast<Task*>(data);
    task->journal->deletes.push_back(task->index);
    delete task;
}

// Hands a heap Task to the executor, which from then on owns it and must call deleteTask once,
// whether or not runTask throws.
void execute(const bruk::executor& executor, Journal& journal, int index, bool throws = false)
{
    executor.execute(executor.ctx, &runTask, &deleteTask, new Task{&journal, index, throws});
}

const std::vector<int> zero_to_nine{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(ExeInThread, TasksFromAWorkerRunInOrderOnTheGuiThread)
{
    Journal journal;
    const bruk::executor gui = QtUtils::exe_in_thread(QCoreApplication::instance()->thread());
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i)
            execute(gui, journal, i, i == 3);
    });
    // All ten tasks are queued before this thread starts to wait for them; task 3 throws, yet must
    // appear in both lists with 4 to 9 after it.
    worker.join();
    // Release is a task's last step, so ten deletes mean that runs is complete too.
    ASSERT_TRUE(qt_test::waitUntil([&] { return journal.deletes.size() == 10; }));
    EXPECT_EQ(journal.runs, zero_to_nine);
    EXPECT_EQ(journal.deletes, zero_to_nine);
    for (QThread* thread : journal.threads)
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(ExeInThread, TaskFromTheGuiThreadRunsOnTheNextPass)
{
    Journal journal;
    const bruk::executor gui = QtUtils::exe_in_thread(QThread::currentThread());
    execute(gui, journal, 0);
    // Even on the target thread execute only queues; running inline would fill the journal here.
    EXPECT_TRUE(journal.runs.empty());
    EXPECT_TRUE(journal.deletes.empty());
    // Called by hand outside an event loop, processEvents leaves DeferredDelete events queued,
    // hence the separate flush below.
    QCoreApplication::processEvents();
    EXPECT_EQ(journal.runs, std::vector<int>{0});
    EXPECT_EQ(journal.deletes, std::vector<int>{0});
    // The carrier goes later and does not release the data again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(journal.deletes, std::vector<int>{0});
}

TEST(ExeInThread, ThrowingRunStillReleasesAndTheNextTaskRuns)
{
    Journal journal;
    const bruk::executor gui = QtUtils::exe_in_thread(QThread::currentThread());
    execute(gui, journal, 0, true);
    execute(gui, journal, 1);
    ASSERT_TRUE(qt_test::waitUntil([&] { return journal.deletes.size() == 2; }));
    EXPECT_EQ(journal.runs, (std::vector<int>{0, 1}));
    EXPECT_EQ(journal.deletes, (std::vector<int>{0, 1}));
}

TEST(ExeInThread, CarrierDestroyedUnrunReleasesOnce)
{
    Journal journal;
    // With no event ever delivered, the destructor alone has to release the task, without running
    // it.
    delete new QtUtils::ExecuteInThread(&runTask, &deleteTask, new Task{&journal, 5, false});
    EXPECT_TRUE(journal.runs.empty());
    EXPECT_EQ(journal.deletes, std::vector<int>{5});
}

// Collects debug messages from any thread.
struct MessageCapture {
    // Qt's handler is a plain function pointer without user data, so the lines live in static
    // storage, emptied here before the handler goes in; earlier captures then leave nothing
    // behind.
    MessageCapture()
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            store().clear();
        }
        previous = qInstallMessageHandler(&keep);
    }
    ~MessageCapture() { qInstallMessageHandler(previous); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    static std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(mutex());
        return store();
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg)
            return;
        std::lock_guard<std::mutex> lock(mutex());
        store().push_back(message.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& store()
    {
        static std::vector<std::string> s;
        return s;
    }
    QtMessageHandler previous;
};

TEST(BrukQDebug, LogLinesReachTheHandlerByteForByte)
{
    // Percent sequences would be altered or read missing arguments if a text were used as a
    // format; the others cover UTF-8 beyond ASCII, an empty text and a lone percent sign.
    const char* const texts[] = {"50%s done %n %d %% %1$s %p", "caf\xC3\xA9 \xF0\x9F\x98\x80", "", "%"};
    MessageCapture capture;
    QtUtils::bruk_qDebug();
    const bruk::errlog channel("bridge", false);
    for (const char* text : texts)
        channel.log(0, text);
    std::thread worker([&] { channel.log(0, "from a worker %s"); });
    worker.join();
    // Detaches the log from Qt again, after the worker's join, so its line is last and later tests
    // log without this bridge.
    bruk::errlog::set_logline_callback_all(nullptr);

    EXPECT_EQ(MessageCapture::lines(),
              (std::vector<std::string>{"bridge: 50%s done %n %d %% %1$s %p", "bridge: caf\xC3\xA9 \xF0\x9F\x98\x80",
                                        "bridge: ", "bridge: %", "bridge: from a worker %s"}));
}

}  // namespace
