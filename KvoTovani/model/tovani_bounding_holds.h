// KvoTovani::BoundingHolds: how long a connection's dispatch has lately
// waited for its long chat lines to be bounded on the workers
// (tovani_bounds_ahead.h), and whether that is too long.
//
// The dispatch runs a connection's commands in the server's order, so while
// it waits for a worker to bound one chat's long line, every later line of
// every chat of the connection waits too. The workers bound a long line of
// Thai in about a tenth of a second: 276 such lines to four other chats
// kept the open chat's next line 13 s behind them, though no chat had more
// than its share of lines waiting to be shown. The waits are counted here
// as a leaky bucket: each wait adds its length, and a quarter of the time
// that passes drains away, so the dispatch may wait for bounding a quarter
// of the time in the long run and about a second at once. Past that
// (behind()), the connection's long lines go straight to their plainest
// form, with no worker to wait for, until the bucket is back within.
//
// GUI thread only (with the dispatch); the clock is called there. Nothing
// throws.
#pragma once

#include <QtCore/QtGlobal>

#include <functional>

namespace KvoTovani {

class BoundingHolds {
public:
    // A monotonic clock in nanoseconds.
    using Clock = std::function<qint64()>;

    // The waits the bucket holds before the dispatch is behind.
    static constexpr qint64 allowanceNs = 1'000'000'000;
    // The part of the time passing that drains away: 1/drainDivisor.
    static constexpr qint64 drainDivisor = 4;

    // Without a clock, the machine's monotonic one.
    explicit BoundingHolds(Clock clock = {});
    // Counts on `clock` from now, the bucket as it stands (tests).
    void setClock(Clock clock);

    // The dispatch began waiting for a line being bounded; a second call
    // before waitEnded() changes nothing.
    void waitBegan();
    // It goes on (the line was bounded or passed over, or the payload went).
    void waitEnded();
    // Whether the waits, less what drained, are past the allowance.
    bool behind() const;
    // What the bucket holds now.
    qint64 heldNs() const;

private:
    qint64 levelAt(qint64 now) const;

    Clock m_clock;
    qint64 m_level = 0;
    qint64 m_at = 0;
    bool m_waiting = false;
};

}  // namespace KvoTovani
