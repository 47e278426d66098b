/*
 * Runs an update check once the set interval has passed since the last one, also across restarts,
 * as that time is kept in the settings. A single-shot timer calls recheck(), which reads the
 * settings anew, checks when due and arms the next timer. While checks are disabled no timer is
 * armed, until setPeriodic() queues another recheck().
 */
#include "model/tovani_updates.h"

#include "base/bruk_time.h"
#include "model/tovani_connections.h"

#include <QtCore/QSettings>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace KvoTovani {

namespace {

const QString enabledKey = QStringLiteral("updates_auto_enabled");
const QString intervalKey = QStringLiteral("updates_auto_interval");
const QString lastKey = QStringLiteral("updates_auto_last");

constexpr int firstRecheckMs = 20000;
// A fifth of a minute: the recheck period per minute of interval.
constexpr long long recheckMsPerMinute = 12000;

}  // namespace

Updates::Updates(std::function<void()> check, QObject* parent) : QObject(parent), m_check(std::move(check))
{
    arm(firstRecheckMs);
}

void Updates::periodic(bool& enabled, int& minutes) const
{
    auto settings = settingsStore();
    enabled = settings->value(enabledKey, true).toBool();
    // Below 1 (which the settings page never writes) would check and re-arm
    // without pause.
    minutes = std::max(1, settings->value(intervalKey, 60).toInt());
}

void Updates::setPeriodic(bool enabled, int minutes)
{
    if (auto settings = settingsStoreForChange()) {
        settings->setValue(enabledKey, enabled);
        settings->setValue(intervalKey, minutes);
    }
    // Queued, so recheck() runs from the event loop, after the settings object above has gone out
    // of scope.
    QTimer::singleShot(0, this, &Updates::recheck);
}

int Updates::armedInterval() const
{
    return m_timer ? m_timer->interval() : -1;
}

void Updates::recheck()
{
    if (m_timer) {
        // recheck() may be running from this timer's own timeout, so the timer must outlive the
        // call. Clearing the pointer makes armedInterval() give -1 if nothing is armed below.
        m_timer->deleteLater();
        m_timer.clear();
    }
    bool enabled = true;
    int minutes = 1;
    periodic(enabled, minutes);
    if (!enabled)
        return;

    bool stored = false;
    long long last = settingsStore()->value(lastKey).toLongLong(&stored);
    if (!stored)
        last = 0;
    const long long now = bruk::absolute_time();
    // A stored time in the future (a clock set back) counts by its distance.
    const double passed = std::fabs(static_cast<double>(now) - static_cast<double>(last)) / 60000.0;
    if (passed >= minutes) {
        m_check();
        // If the settings cannot be opened for change, the old time stays and the next recheck()
        // checks again.
        if (auto settings = settingsStoreForChange())
            settings->setValue(lastKey, now);
    }

    // An interval of 60 minutes gives 720000 ms, a recheck every 12 minutes, so a check comes
    // about a fifth late at most. From 178957 minutes on the product exceeds an int and is capped.
    const long long fifth = static_cast<long long>(minutes) * recheckMsPerMinute;
    arm(static_cast<int>(std::min<long long>(fifth, std::numeric_limits<int>::max())));
}

void Updates::arm(int ms)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Updates::recheck);
    m_timer->start(ms);
}

Updates* updates()
{
    // The first call creates the checker and so starts its first 20-second wait; it is never
    // deleted.
    static Updates* const checker = new Updates([] { connections()->checkForUpdates(); });
    return checker;
}

}  // namespace KvoTovani
