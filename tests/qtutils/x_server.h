// A private X server for the few tests that need a real one: Xvfb on a free
// display number that it picks itself (-displayfd), optionally with the
// openbox window manager, both ended with the object. Skips the test when
// Xvfb is missing; throws std::runtime_error when it does not come up within
// 20 s.
#pragma once

#include "qt_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qt_test {

// A probe on a real display starts Qt's accessibility bridge, whose D-Bus
// thread races inside Qt's uninstrumented event queue; in a thread-sanitizer
// build the probes (harness, not code under test) keep such reports to
// themselves.
inline void quietThreadSanitizer(QProcessEnvironment& env)
{
    env.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("report_bugs=0"));
}

class XServer {
public:
    XServer()
    {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0)
            throw std::runtime_error("pipe failed");
        const std::string fd_text = std::to_string(pipe_fds[1]);
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            ::close(pipe_fds[0]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        pollfd wait_for{pipe_fds[0], POLLIN, 0};
        std::string number;
        while (::poll(&wait_for, 1, 20000) > 0) {
            char c = 0;
            if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(pipe_fds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb did not start");
        m_display = QStringLiteral(":") + QString::fromStdString(number);
    }
    ~XServer()
    {
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            m_wm.waitForFinished(5000);
        }
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const QString& display() const { return m_display; }

    // The environment of a program on this display, on the xcb platform.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        quietThreadSanitizer(env);
        return env;
    }

    // Starts openbox and waits until it runs its start-up command.
    bool startWindowManager()
    {
        const QString ready = m_dir.filePath(QStringLiteral("wm-ready"));
        m_wm.setProcessEnvironment(environment());
        m_wm.start(
            QStringLiteral("openbox"),
            {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("/usr/bin/touch ") + ready});
        return waitUntil([&] { return QFile::exists(ready); });
    }

    // Runs an X client tool (xdotool, xprintidle) to its end; its output.
    QString run(const QString& program, const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(program, arguments);
        tool.waitForFinished(20000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

private:
    pid_t m_pid = -1;
    QString m_display;
    QTemporaryDir m_dir;
    QProcess m_wm;
};

}  // namespace qt_test
