/*
 * Runs a program from a private folder on a worker thread and turns the status lines it writes to
 * a named pipe into signals. The worker never emits those itself: report() queues an entry under
 * the mutex and raises an eventfd, whose notifier calls deliver() on the object's own thread. The
 * finished report comes last and makes the object delete itself. A second helper thread,
 * FifoTimeout, releases the worker when nobody opens the pipe for writing.
 */
#include "core/qtutils_kvorivet_thread.h"

#include "core/qtutils_kvorivet_status.h"

#include "base/bruk_exception.h"
#include "base/bruk_process.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QtUtils {

namespace {

const char* error_text()
{
    return std::strerror(errno);
}

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        const int fd = ::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

}  // namespace

// The thread starts inside the initializer list and uses the mutex, the condition and the flag at
// once, so m_thread has to be declared after them.
FifoTimeout::FifoTimeout(QByteArray pipe, std::chrono::milliseconds timeout)
    : m_pipe(std::move(pipe)),
      m_timeout(timeout),
      m_thread([this] { run(); })
{
}

// Cancels first, as the join would otherwise sit out the remaining timeout.
FifoTimeout::~FifoTimeout()
{
    cancel();
    m_thread.join();
}

void FifoTimeout::cancel()
{
    // Setting the flag under the mutex keeps a waiter from missing the wake-up between its check
    // and its sleep.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_changed.notify_all();
}

void FifoTimeout::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns true only when cancelled; false means that the time ran out.
    if (m_changed.wait_for(lock, m_timeout, [this] { return m_cancelled; }))
        return;
    // A reader that has not reached its open yet makes ours fail (ENXIO);
    // look again shortly until it has, or until the reader is done.
    for (;;) {
        // Opening the write end lets the reader's blocked open() return. With no other writer, the
        // close that follows gives it an immediate end of stream, so it finishes without a report.
        const int fd = open_retrying(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        if (errno != ENXIO)
            return;
        if (m_changed.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_cancelled; }))
            return;
    }
}

// The notifier is built from m_wake, which must therefore be declared before it. No thread runs
// until start().
KvoRivetThread::KvoRivetThread(QByteArray program, QStringList arguments, QString temporaryDir,
                               std::chrono::milliseconds pipeOpenTimeout)
    : m_program(std::move(program)),
      m_arguments(std::move(arguments)),
      m_temporaryDir(std::move(temporaryDir)),
      m_pipeOpenTimeout(pipeOpenTimeout),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_wakeNotifier(m_wake, QSocketNotifier::Read)
{
    connect(&m_wakeNotifier, &QSocketNotifier::activated, this, &KvoRivetThread::deliver);
}

KvoRivetThread::~KvoRivetThread()
{
    // The worker still writes to m_wake in its last report, so it has to be joined before the
    // descriptor is closed.
    if (m_thread.joinable())
        m_thread.join();
    m_wakeNotifier.setEnabled(false);
    if (m_wake >= 0)
        ::close(m_wake);
}

void KvoRivetThread::start()
{
    // Without the descriptor no report could be delivered. Deleting the object still fires
    // destroyed(), which is what the launcher waits for.
    if (m_wake < 0) {
        qWarning() << "KvoRivet: no wake-up descriptor:" << error_text();
        deleteLater();
        return;
    }
    m_thread = std::thread([this] {
        run();
        // Sent after each return from run(), early ones included, since the object's deletion
        // depends on it.
        report({Report::Kind::finished});
    });
}

void KvoRivetThread::report(const Report& report)
{
    {
        // The entry is queued before the wake-up is written, so deliver() finds it.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(report);
    }
    ::eventfd_write(m_wake, 1);
}

void KvoRivetThread::deliver()
{
    // Resets the counter before the queue is taken. A report queued after the swap raises it again
    // and brings another call; in the reverse order its wake-up could be swallowed. Three reports
    // may share one wake-up, as the swap takes them all.
    eventfd_t count = 0;
    ::eventfd_read(m_wake, &count);
    std::deque<Report> reports;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Signals go out from the local copy, so slots run without the lock and do not hold up the
        // worker.
        reports.swap(m_reports);
    }
    for (const Report& r : reports) {
        switch (r.kind) {
        case Report::Kind::code:
            emit code(QString::number(r.code));
            break;
        case Report::Kind::status:
            emit status(r.status[0], r.status[1], r.status[2]);
            break;
        case Report::Kind::finished:
            m_wakeNotifier.setEnabled(false);
            deleteLater();
            return;
        }
    }
}

void KvoRivetThread::run()
{
    QByteArray folder = QFile::encodeName(m_temporaryDir) + "/KvoRivet_XXXXXX";
    // mkdtemp() replaces the X characters in place, so folder holds the real name from here on.
    if (!::mkdtemp(folder.data())) {
        qWarning() << "KvoRivet: no private folder in" << m_temporaryDir << ":" << error_text();
        return;
    }
    const QByteArray program = folder + "/KvoRivet";
    if (writeProgram(program))
        launch(program, folder + "/fifo");
    ::unlink(program.constData());
    // rmdir() removes only an empty folder, which is why launch() has to unlink the pipe and the
    // program file goes first.
    if (::rmdir(folder.constData()) != 0)
        qWarning() << "KvoRivet: could not remove" << folder << ":" << error_text();
}

void KvoRivetThread::launch(const QByteArray& program, const QByteArray& pipe)
{
    if (::mkfifo(pipe.constData(), 0600) != 0) {
        qWarning() << "KvoRivet: no notification pipe:" << error_text();
        return;
    }
    std::vector<std::string> arguments;
    for (const QString& argument : std::as_const(m_arguments))
        arguments.push_back(argument.toStdString());
    arguments.emplace_back("--notification-file");
    arguments.push_back(pipe.toStdString());
    int status = 0;
    try {
        bruk::process::system(program.toStdString(), arguments, -1, &status);
    } catch (const bruk::exception& e) {
        qWarning() << "KvoRivet: the program did not start:" << e.what();
        status = -1;
    }
    // Skipped after a failed start: the open would have no writer to wait for and would block
    // until the timeout.
    if (status == 0)
        readStatus(pipe);
    ::unlink(pipe.constData());
}

bool KvoRivetThread::writeProgram(const QByteArray& path)
{
    // O_EXCL and O_NOFOLLOW make an existing file or link an error instead of a target to write
    // through.
    const int fd = open_retrying(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        qWarning() << "KvoRivet: could not create the program file:" << error_text();
        return false;
    }
    // The umask reduces the mode given to open(): 0177 would leave 0600, without the execute bit.
    bool ok = ::fchmod(fd, 0700) == 0;
    qsizetype written = 0;
    while (ok && written < m_program.size()) {
        const ssize_t n = ::write(fd, m_program.constData() + written, size_t(m_program.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop goes on from there; zero or an
        // error ends it as a failure.
        ok = n > 0;
        written += std::max<ssize_t>(n, 0);
    }
    if (!ok)
        qWarning() << "KvoRivet: could not write the program file:" << error_text();
    // Closed before the launch, as Linux refuses to execute a file that is open for writing
    // (ETXTBSY). A late write error can also show up here; after an earlier failure no second
    // warning is logged.
    if (::close(fd) != 0 && ok) {
        qWarning() << "KvoRivet: could not write the program file:" << error_text();
        ok = false;
    }
    return ok;
}

void KvoRivetThread::readStatus(const QByteArray& pipe)
{
    int fd = -1;
    {
        // Lives just for the blocking open(). Leaving the block cancels and joins the timer thread
        // before the first read.
        const FifoTimeout timeout(pipe, m_pipeOpenTimeout);
        fd = open_retrying(pipe.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        qWarning() << "KvoRivet: could not open the notification pipe:" << error_text();
        return;
    }
    KvoRivetLineReader lines;
    char buffer[512];
    bool reading = true;
    while (reading) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of stream and a read error are treated alike: the last unterminated line is still
        // parsed, then the loop ends.
        const std::vector<std::string> complete =
            n > 0 ? lines.feed(std::string_view(buffer, size_t(n))) : lines.finish();
        reading = n > 0;
        for (const std::string& line : complete) {
            const KvoRivetStatusLine parsed = parseKvoRivetStatusLine(line);
            // Lines after the end line are dropped, even those from the same read.
            if (parsed.kind == KvoRivetStatusLine::Kind::end) {
                reading = false;
                break;
            }
            if (parsed.kind == KvoRivetStatusLine::Kind::code) {
                report({Report::Kind::code, parsed.code});
            } else if (parsed.kind == KvoRivetStatusLine::Kind::status) {
                report({Report::Kind::status, 0, {parsed.status[0], parsed.status[1], parsed.status[2]}});
            }
        }
    }
    ::close(fd);
}

}  // namespace QtUtils
