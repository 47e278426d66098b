// An xdg-open stand-in first on PATH that appends its first argument to a
// file and the number of its arguments to another, so a test sees what the
// window handed to the desktop's opener.
#pragma once

#include "support/scratch_dir.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace gui_test {

class OpenerStub {
public:
    OpenerStub()
    {
        const std::string script = m_dir / "xdg-open";
        // The count goes first: a test waits for the recorded argument.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" << m_counts << "'\nprintf '%s\\n' \"$1\" >> '"
                              << m_record << "'\n";
        ::chmod(script.c_str(), 0700);
        m_oldPath = std::getenv("PATH");
        ::setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~OpenerStub() { ::setenv("PATH", m_oldPath.c_str(), 1); }
    OpenerStub(const OpenerStub&) = delete;
    OpenerStub& operator=(const OpenerStub&) = delete;

    QStringList opened() const { return linesOf(m_record); }
    // The number of arguments of each start, in order.
    QStringList argumentCounts() const { return linesOf(m_counts); }

private:
    static QStringList linesOf(const std::string& path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    test_support::scratch_dir m_dir{"opener"};
    std::string m_record = m_dir / "opened";
    std::string m_counts = m_dir / "counts";
    std::string m_oldPath;
};

}  // namespace gui_test
