// A child process for tests that run on the Qt event loop: its output is
// read while the loop keeps turning, so the code under test can serve the
// child at the same time. Waits are bounded (20 s by default).
#pragma once

#include "qt_wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qt_test {

// Debian's interpreter, whatever shims PATH holds: peers also run as another
// user, and start quickly.
inline QString python3()
{
    return QStringLiteral("/usr/bin/python3");
}

class Child {
public:
    Child(const QString& program, const QStringList& arguments,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of standard output, without its newline; empty when none
    // came within the bound.
    QString line(int bound_ms = 20000)
    {
        waitUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, bound_ms);
        if (!m_process.canReadLine())
            return {};
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }

    void write(const QByteArray& bytes) { m_process.write(bytes); }

    // The exit code, or -1 when it did not end within the bound.
    int finish(int bound_ms = 20000)
    {
        waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, bound_ms);
        if (m_process.state() != QProcess::NotRunning)
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

}  // namespace qt_test
