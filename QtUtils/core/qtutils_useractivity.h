// QtUtils::UserActivity: watches how long the user has not touched the
// keyboard or mouse and says, on every check, whether the user counts as
// active (signal active(bool), not only on a change).
//
// With a threshold below one second the watcher reports active once and stops.
// Otherwise, while the user is active, the next check comes after the smaller
// of 60 s and the time left until the threshold; while idle, every second.
// The first check runs from the event loop, never inside the constructor.
// When the idle time cannot be read, a check emits nothing and leaves the
// timer as it was. Idle times are 64-bit milliseconds throughout.
//
// The watcher owns its timer (a child); the idle source is shared and
// defaults to the desktop's (qtutils_idle_source.h). GUI thread only; nothing
// throws.
//
// UserActivity::Advanced is the value of the advanced idle settings: empty on
// this platform, stored as the empty text, and not supported.
#pragma once

#include "core/qtutils_idle_source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace QtUtils {

// What one check concludes: whether the user is active and when to look
// again (milliseconds; -1: do not look again).
struct ActivityCheck {
    bool active = true;
    int nextCheckMs = -1;
};

// The rule of one check for a threshold of seconds and an idle time.
ActivityCheck checkActivity(int thresholdSeconds, int64_t idleMs);

class UserActivity : public QObject {
    Q_OBJECT

public:
    class Advanced {
    public:
        Advanced() = default;
        explicit Advanced(const QString& text);
        QString store() const;
        static bool supported();
    };

    UserActivity(int seconds, const Advanced& advanced, std::shared_ptr<IdleSource> source = systemIdleSource());

    int seconds() const { return m_seconds; }
    const Advanced& advanced() const { return m_advanced; }

signals:
    void active(bool active);

public slots:
    void recheck();

private:
    int m_seconds;
    Advanced m_advanced;
    std::shared_ptr<IdleSource> m_source;
    QPointer<QTimer> m_timer;
};

}  // namespace QtUtils
