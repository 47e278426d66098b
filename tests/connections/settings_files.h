// What the tests of the settings file share: where the file is, the storage
// notices the hooks recorded, the file as the console writes it for one
// offline connection, what is at a path without following a link, and a
// watch on a FIFO for anything that opens it to read.
#pragma once

#include "hooks.h"

#include "model/tovani_settings_file.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace connections_test {

inline QString settingsPath()
{
    return KvoTovani::settingsFilePath();
}

inline QString settingsFolder()
{
    return QFileInfo(settingsPath()).absolutePath();
}

inline QStringList storageNotices(const RecordingHooks& hooks)
{
    return hooks.calls.filter(QRegularExpression(QStringLiteral("^storageNotice ")));
}

inline const std::string oneConnectionFile = "[General]\nstatus=offline\n\n[Connections]\n1\\connectionId=4\n"
                                             "1\\server=a.example\n1\\status=offline\n1\\user=ann\nsize=1\n";

// The node at the path itself; st_mode 0 when there is none.
inline struct stat lstatOf(const QString& path)
{
    struct stat seen {};
    if (::lstat(QFile::encodeName(path).constData(), &seen) != 0)
        seen.st_mode = 0;
    return seen;
}

// A reader that opens a FIFO would wait for ever: a writer that comes along
// ends its wait, and tells. From a thread of its own until stop(); a watch
// made not `watching` sees nothing (the path is no FIFO).
class FifoReaderWatch {
public:
    FifoReaderWatch(const QString& path, bool watching = true)
    {
        if (!watching)
            return;
        m_thread = std::thread([this, path = QFile::encodeName(path)] {
            while (!m_done) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                ::usleep(20000);
            }
        });
    }
    ~FifoReaderWatch() { stop(); }
    FifoReaderWatch(const FifoReaderWatch&) = delete;
    FifoReaderWatch& operator=(const FifoReaderWatch&) = delete;

    // Whether anything opened the FIFO to read it, once stopped.
    bool stop()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_opened;
    }

private:
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_opened = false;
    std::thread m_thread;
};

}  // namespace connections_test
