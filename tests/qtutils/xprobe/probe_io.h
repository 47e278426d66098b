// The probes' line protocol: commands arrive on standard input, one per
// line, and are handed to the GUI thread; answers go to standard output at
// once. The program ends when standard input ends.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace probe {

inline void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

inline void listen(const std::function<void(const QString&)>& handle)
{
    std::thread([handle] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line);
            QMetaObject::invokeMethod(
                qApp, [handle, command] { handle(command); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }).detach();
}

}  // namespace probe
