// Waiting on the Qt event loop in tests: for what must happen, with the
// suite's 20 s bound, and for a short quiet spell in which nothing may.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace qt_test {

// Runs the event loop until the condition holds; false after the bound.
inline bool waitUntil(const std::function<bool()>& condition, int bound_ms = 20000)
{
    const QDeadlineTimer deadline(bound_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for the given time.
inline void runFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

}  // namespace qt_test
