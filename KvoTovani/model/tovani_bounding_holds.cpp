/*
 * Keeps a level settled at the last change of state and works out the present one on demand from
 * the time passed since, so no timer is needed.
 */
#include "model/tovani_bounding_holds.h"

#include <algorithm>
#include <chrono>

namespace KvoTovani {

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

BoundingHolds::BoundingHolds(Clock clock) : m_clock(clock ? std::move(clock) : Clock(steadyNs)), m_at(m_clock()) {}

void BoundingHolds::setClock(Clock clock)
{
    // Read on the old clock before it goes, since m_at means nothing on the new one.
    m_level = heldNs();
    m_clock = clock ? std::move(clock) : Clock(steadyNs);
    m_at = m_clock();
}

qint64 BoundingHolds::levelAt(qint64 now) const
{
    const qint64 elapsed = std::max<qint64>(0, now - m_at);
    // From empty, a 2 s wait leaves 1.5 s, which takes 6 s to drain.
    return std::max<qint64>(0, m_level + (m_waiting ? elapsed : 0) - elapsed / drainDivisor);
}

void BoundingHolds::waitBegan()
{
    const qint64 now = m_clock();
    m_level = levelAt(now);
    m_at = now;
    m_waiting = true;
}

void BoundingHolds::waitEnded()
{
    const qint64 now = m_clock();
    m_level = levelAt(now);
    m_at = now;
    m_waiting = false;
}

qint64 BoundingHolds::heldNs() const
{
    return levelAt(m_clock());
}

bool BoundingHolds::behind() const
{
    return heldNs() > allowanceNs;
}

}  // namespace KvoTovani
