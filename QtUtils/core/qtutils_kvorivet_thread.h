// The sibling launcher's worker (see qtutils_kvorivet.h) and its pipe-open
// time-out. Internal to the launcher.
//
// KvoRivetThread is made on the GUI thread and does all file, process and
// pipe work in a thread of its own. The worker touches no Qt object: it
// queues what it reads under a mutex and wakes the GUI thread through an
// eventfd, where the object emits code() and status(); after the last of
// them it joins the worker and deletes itself. Every failure is a warning
// line; nothing throws.
//
// FifoTimeout waits, in its own thread, until cancel() or the time-out; at
// the time-out it opens the pipe for writing without blocking and closes it
// at once, which ends a reader's open that no program came to meet (until a
// reader is there to meet, it tries again every 100 ms). The worker cancels
// and joins it as soon as its own open has returned.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace QtUtils {

class FifoTimeout {
public:
    // Starts waiting at once.
    FifoTimeout(QByteArray pipe, std::chrono::milliseconds timeout);
    // Cancels and joins.
    ~FifoTimeout();
    FifoTimeout(const FifoTimeout&) = delete;
    FifoTimeout& operator=(const FifoTimeout&) = delete;

    void cancel();

private:
    void run();

    QByteArray m_pipe;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    std::thread m_thread;
};

class KvoRivetThread : public QObject {
    Q_OBJECT

public:
    KvoRivetThread(QByteArray program, QStringList arguments, QString temporaryDir,
                   std::chrono::milliseconds pipeOpenTimeout);
    ~KvoRivetThread() override;
    KvoRivetThread(const KvoRivetThread&) = delete;
    KvoRivetThread& operator=(const KvoRivetThread&) = delete;

    void start();

signals:
    void code(const QString& code);
    void status(bool first, bool second, bool third);

private:
    // One thing the worker learnt, handed to the GUI thread.
    struct Report {
        enum class Kind { code, status, finished };
        Kind kind;
        int code = 0;
        bool status[3] = {false, false, false};
    };

    void run();
    void report(const Report& report);
    void deliver();
    bool writeProgram(const QByteArray& path);
    void launch(const QByteArray& program, const QByteArray& pipe);
    void readStatus(const QByteArray& pipe);

    QByteArray m_program;
    QStringList m_arguments;
    QString m_temporaryDir;
    std::chrono::milliseconds m_pipeOpenTimeout;
    int m_wake;
    QSocketNotifier m_wakeNotifier;
    std::mutex m_mutex;
    std::deque<Report> m_reports;
    std::thread m_thread;
};

}  // namespace QtUtils
