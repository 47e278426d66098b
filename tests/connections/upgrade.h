// The self-upgrade's test bench: an install folder made per test, the old
// process as a child `sleep`, and upgrade archives written by
// upgrade_zip.py around a stub executable that records whether the old
// process was gone when it started.
#pragma once

#include "support/run_process.h"
#include "support/scratch_dir.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <map>
#include <stdexcept>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace connections_test {

// The old program's process: a child `sleep`, ended and reaped at the end
// (reap() also reaps it once something else ended it).
class SleepingChild {
public:
    SleepingChild()
    {
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
        if (m_pid == 0) {
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SleepingChild()
    {
        if (reap())
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    pid_t pid() const { return m_pid; }
    // True once the child has ended and is reaped.
    bool reap()
    {
        if (!m_gone)
            m_gone = ::waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        return m_gone;
    }

private:
    pid_t m_pid = -1;
    bool m_gone = false;
};

// A folder holding the install folder "Kvo Tovani" with the old program.
class InstallBench {
public:
    explicit InstallBench(bool marker = true)
    {
        QDir().mkpath(folder());
        write("kvotovani", "old program");
        write("old-only.txt", "old");
        if (marker)
            write("kvotovani.install", "");
    }

    QString parent() const { return QString::fromStdString(m_parent.path()); }
    QString folder() const { return parent() + QStringLiteral("/Kvo Tovani"); }
    // Where the stub writes "gone" or "alive".
    std::string marker() const { return m_parent.path() + "/started"; }

    // Every file below the install folder with its bytes.
    std::map<QString, QByteArray> contents() const
    {
        std::map<QString, QByteArray> out;
        QDirIterator files(folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            out[QDir(folder()).relativeFilePath(path)] = file.readAll();
        }
        return out;
    }
    // What lies beside the install folder (staging and old folders, the
    // stub's marker excluded).
    QStringList beside() const
    {
        QStringList out = QDir(parent()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        out.removeAll(QStringLiteral("Kvo Tovani"));
        out.removeAll(QStringLiteral("started"));
        return out;
    }

    // An archive of `kind` whose stub records into marker() whether `pid`
    // was gone when it started.
    QByteArray archive(const std::string& kind, pid_t pid = 0) const
    {
        const std::string stub = m_parent / "stub.sh";
        test_support::write_whole(stub,
                                  "#!/bin/sh\nif kill -0 " + std::to_string(pid) +
                                      " 2>/dev/null; then echo alive; else echo gone; fi > '" + marker() + "'\n");
        const std::string out = m_parent / (kind + ".zip");
        const auto made = test_support::run_process(
            {PYTHON3_PATH, std::string(TEST_SOURCE_DIR) + "/connections/upgrade_zip.py", out, kind, stub});
        if (made.status != 0)
            throw std::runtime_error("upgrade_zip.py failed: " + made.err);
        ::unlink(stub.c_str());
        const std::string data = test_support::read_whole(out);
        ::unlink(out.c_str());
        return QByteArray::fromStdString(data);
    }

private:
    void write(const QString& name, const QByteArray& data)
    {
        QFile file(folder() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write(data);
    }

    test_support::scratch_dir m_parent{"upgrade"};
};

}  // namespace connections_test
