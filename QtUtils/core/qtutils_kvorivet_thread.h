// The sibling launcher's worker (see qtutils_kvorivet.h) and its pipe-open
// time-out. Internal to the launcher.
//
// KvoRivetThread does all file, process and pipe work in its own thread and
// emits code() and status() from there (the launcher receives them queued).
// It deletes itself on the GUI thread once finished. Every failure is a
// warning line; nothing throws.
//
// FifoTimeout waits, in its own thread, until cancel() or the time-out; at
// the time-out it opens the pipe for writing without blocking and closes it
// at once, which ends a reader's open that no program came to meet. The
// worker cancels and joins it as soon as its own open has returned.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QtUtils {

class FifoTimeout : public QThread {
    Q_OBJECT

public:
    FifoTimeout(QByteArray pipe, std::chrono::milliseconds timeout);
    ~FifoTimeout() override;
    FifoTimeout(const FifoTimeout&) = delete;
    FifoTimeout& operator=(const FifoTimeout&) = delete;

    void cancel();

protected:
    void run() override;

private:
    QByteArray m_pipe;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
};

class KvoRivetThread : public QThread {
    Q_OBJECT

public:
    KvoRivetThread(QByteArray program, QStringList arguments, QString temporaryDir,
                   std::chrono::milliseconds pipeOpenTimeout);
    ~KvoRivetThread() override;
    KvoRivetThread(const KvoRivetThread&) = delete;
    KvoRivetThread& operator=(const KvoRivetThread&) = delete;

signals:
    void code(const QString& code);
    void status(bool first, bool second, bool third);

protected:
    void run() override;

private:
    bool writeProgram(const QByteArray& path);
    void launch(const QByteArray& program, const QByteArray& pipe);
    void readStatus(const QByteArray& pipe);

    QByteArray m_program;
    QStringList m_arguments;
    QString m_temporaryDir;
    std::chrono::milliseconds m_pipeOpenTimeout;
};

}  // namespace QtUtils
