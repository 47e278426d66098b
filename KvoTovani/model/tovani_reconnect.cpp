/*
 * Keeps a wait factor and an absolute due time; events move them, and remaining() compares the due
 * time with the clock.
 */
#include "model/tovani_reconnect.h"

#include "base/bruk_rand.h"
#include "base/bruk_time.h"

#include <algorithm>

namespace KvoTovani {

long long ReconnectSchedule::remaining() const
{
    return m_nextReconnect - bruk::relative_time();
}

void ReconnectSchedule::waitByFactor()
{
    // With factor 3 the attempt is due 30000 to 32999 ms from now.
    m_nextReconnect = bruk::relative_time() + m_attempts * 10000LL + bruk::rand() % 3000;
}

void ReconnectSchedule::attemptStarted()
{
    waitByFactor();
}

void ReconnectSchedule::broken()
{
    // Waits before growing: the first break waits by factor 1, and 2 applies from the next
    // attempt.
    waitByFactor();
    m_attempts = std::min(m_attempts + 1, maxAttempts);
}

void ReconnectSchedule::loggedIn()
{
    m_attempts = 1;
}

void ReconnectSchedule::closedByServer()
{
    m_nextReconnect = 0;
    m_attempts = 1;
}

void ReconnectSchedule::passwordAnswered()
{
    m_nextReconnect = bruk::relative_time() + 1000 + bruk::rand() % 2000;
    m_attempts = 1;
}

void ReconnectSchedule::reset()
{
    m_attempts = 1;
    m_nextReconnect = 0;
}

}  // namespace KvoTovani
