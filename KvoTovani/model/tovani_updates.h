// KvoTovani::Updates: the periodic check for a newer program version.
//
// It keeps the wall-clock time of the last automatic check in the settings
// store ("updates_auto_last", milliseconds since 1970, from
// bruk::absolute_time), so the interval holds across restarts, and looks at
// that time again every fifth of the interval: a check is never late by more
// than a fifth of it. The user's two settings are "updates_auto_enabled"
// (default true) and "updates_auto_interval" (minutes, default 60; a stored
// value below 1 acts as 1). A fifth of a very long interval is more than a
// timer holds; the re-arm is then the longest timer interval, and since each
// recheck compares the stored time, the check still comes once per interval.
//
// Ownership: updates() makes the program's checker on first use (checking
// through the registry of connections()) and never destroys it; tests make
// their own with the check they want counted. The pending timer is a child.
//
// GUI thread only; nothing throws.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <functional>

namespace KvoTovani {

class Updates : public QObject {
    Q_OBJECT

public:
    // `check` asks the servers (Connections::checkForUpdates in the program).
    // The first recheck comes 20 s after construction.
    explicit Updates(std::function<void()> check, QObject* parent = nullptr);

    // The stored settings; minutes is at least 1.
    void periodic(bool& enabled, int& minutes) const;
    // Stores both settings, then rechecks from the event loop, which applies
    // them at once (and replaces the pending timer).
    void setPeriodic(bool enabled, int minutes);

    // Milliseconds of the pending timer, -1 when none is pending.
    int armedInterval() const;

public slots:
    void recheck();

private:
    void arm(int ms);

    std::function<void()> m_check;
    QPointer<QTimer> m_timer;
};

Updates* updates();

}  // namespace KvoTovani
