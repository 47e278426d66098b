/*
 * Polls an idle time and reports activity. Each recheck reads the source, lets checkActivity
 * decide, restarts the timer with the chosen interval and then emits; the timeout leads back to
 * recheck.
 */
#include "core/qtutils_useractivity.h"

#include <algorithm>

namespace QtUtils {

namespace {

constexpr int64_t longest_wait_seconds = 60;
constexpr int idle_poll_ms = 1000;

}  // namespace

ActivityCheck checkActivity(int thresholdSeconds, int64_t idleMs)
{
    if (thresholdSeconds < 1)
        return {true, -1};
    // A negative idle time counts as zero, and part seconds are dropped: 59999 ms is 59 s, still
    // active at a threshold of 60.
    const int64_t idle_seconds = std::max<int64_t>(idleMs, 0) / 1000;
    if (idle_seconds >= thresholdSeconds)
        return {false, idle_poll_ms};
    const int64_t left = thresholdSeconds - idle_seconds;
    // Threshold 300 with 270000 ms idle leaves 30 s, so 30000; with no idle time the cap gives
    // 60000.
    return {true, int(std::min(longest_wait_seconds, left) * 1000)};
}

UserActivity::Advanced::Advanced(const QString&) {}

QString UserActivity::Advanced::store() const
{
    return {};
}

bool UserActivity::Advanced::supported()
{
    return false;
}

UserActivity::UserActivity(int seconds, const Advanced& advanced, std::shared_ptr<IdleSource> source)
    : m_seconds(seconds),
      m_advanced(advanced),
      m_source(std::move(source)),
      m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &UserActivity::recheck);
    QTimer::singleShot(0, this, &UserActivity::recheck);
}

void UserActivity::recheck()
{
    if (m_seconds < 1) {
        emit active(true);
        return;
    }
    const std::optional<int64_t> idle = m_source ? m_source->idleMilliseconds() : std::nullopt;
    // The timer repeats, so a failed read is retried at the last interval, but only once an
    // earlier read has started it.
    if (!idle)
        return;
    const ActivityCheck check = checkActivity(m_seconds, *idle);
    if (m_timer)
        m_timer->start(check.nextCheckMs);
    emit active(check.active);
}

}  // namespace QtUtils
