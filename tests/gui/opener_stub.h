// An xdg-open stand-in first on PATH that appends its one argument to a file,
// so a test sees what the window handed to the desktop's opener.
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
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_record << "'\n";
        ::chmod(script.c_str(), 0700);
        m_oldPath = std::getenv("PATH");
        ::setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~OpenerStub() { ::setenv("PATH", m_oldPath.c_str(), 1); }
    OpenerStub(const OpenerStub&) = delete;
    OpenerStub& operator=(const OpenerStub&) = delete;

    QStringList opened() const
    {
        QFile file(QString::fromStdString(m_record));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    test_support::scratch_dir m_dir{"opener"};
    std::string m_record = m_dir / "opened";
    std::string m_oldPath;
};

}  // namespace gui_test
