// What the tests of the settings file share: where the file is, the storage
// notices the hooks recorded, the file as the console writes it for one
// offline connection, and what is at a path without following a link.
#pragma once

#include "hooks.h"

#include "model/tovani_settings_file.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>
#include <sys/stat.h>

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

}  // namespace connections_test
