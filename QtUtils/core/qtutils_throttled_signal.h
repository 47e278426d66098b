// QtUtils::ThrottledSignal: turns a burst of change requests into few
// emissions of signal(), at most one per interval.
//
// Delayed mode: the first request of an idle object starts an interval;
// signal() is emitted once at its end, however many requests came meanwhile.
// Immediate mode: the first request of an idle object emits on the next pass
// of the event loop and starts an interval; any request during it gives one
// more emission when it ends, so the last request of a burst is never lost.
// signal() is never emitted inside emitSignal(), always from the event loop.
//
// Owned by whoever creates it (a member or an object held for the owner's
// life; no Qt parent is needed). Destroying it drops every outstanding
// emission. GUI thread only: requests from another thread must arrive through
// a queued connection (connectInput with a sender living there). Throws
// nothing.
#pragma once

#include <QObject>

namespace QtUtils {

class ThrottledSignal : public QObject {
    Q_OBJECT

public:
    ThrottledSignal(int ms, bool delayed);

    // Connects signal() to receiver's member, given as SLOT(...) or SIGNAL(...).
    void connectOutput(QObject* receiver, const char* member);
    // Makes every emission of sender's signal (SIGNAL(...)) a request.
    void connectInput(QObject* sender, const char* signal);

public slots:
    void emitSignal();

signals:
    // Emitted only by the object itself.
    void signal(QPrivateSignal);

private slots:
    void timeout();

private:
    void scheduleEmission();

    const int m_interval;
    const bool m_delayed;
    bool m_busy = false;
    bool m_pending = false;
};

}  // namespace QtUtils
