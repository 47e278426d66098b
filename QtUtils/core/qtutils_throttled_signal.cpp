#include "core/qtutils_throttled_signal.h"

#include <QTimer>

namespace QtUtils {

ThrottledSignal::ThrottledSignal(int ms, bool delayed) : m_interval(ms), m_delayed(delayed) {}

void ThrottledSignal::connectOutput(QObject* receiver, const char* member)
{
    connect(this, SIGNAL(signal()), receiver, member);
}

void ThrottledSignal::connectInput(QObject* sender, const char* signal)
{
    connect(sender, signal, this, SLOT(emitSignal()));
}

void ThrottledSignal::emitSignal()
{
    if (m_busy) {
        // A request while busy costs a flag: the running interval covers it.
        if (!m_delayed)
            m_pending = true;
        return;
    }
    m_busy = true;
    if (!m_delayed)
        scheduleEmission();
    QTimer::singleShot(m_interval, this, &ThrottledSignal::timeout);
}

void ThrottledSignal::timeout()
{
    m_busy = false;
    if (m_delayed) {
        scheduleEmission();
    } else if (m_pending) {
        m_pending = false;
        emitSignal();
    }
}

void ThrottledSignal::scheduleEmission()
{
    // Queued, so that the emission comes from the event loop and a destroyed
    // object emits nothing.
    QMetaObject::invokeMethod(this, "signal", Qt::QueuedConnection);
}

}  // namespace QtUtils
