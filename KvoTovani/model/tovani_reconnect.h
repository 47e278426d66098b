// KvoTovani::ReconnectSchedule: when a connection may make its next attempt.
//
// After a break the wait is attempts x 10 s plus up to 3 s, the factor
// growing by one per break up to 6; a login or a closing by the server resets
// the factor to 1 (a closing also allows the next attempt at once); a
// finished password question waits 1 to 3 s. Times are milliseconds on the
// runtime's relative_time clock and the random parts come from bruk::rand,
// so tests steer both through the runtime's x_ hooks.
//
// A plain value owned by its Connection; GUI thread only; throws nothing.
#pragma once

namespace KvoTovani {

class ReconnectSchedule {
public:
    static constexpr int maxAttempts = 6;

    // Milliseconds until an attempt may start; 0 or less when it may now.
    long long remaining() const;
    // An attempt starts now: the next one waits by the present factor.
    void attemptStarted();
    // The transport broke: the factor grows (it was already used by
    // attemptStarted, so the next wait is computed again from it).
    void broken();
    void loggedIn();
    void closedByServer();
    void passwordAnswered();
    // The registry changed whether the connection should be online.
    void reset();

    int attempts() const { return m_attempts; }
    long long nextReconnect() const { return m_nextReconnect; }

private:
    void waitByFactor();

    int m_attempts = 1;
    long long m_nextReconnect = 0;
};

}  // namespace KvoTovani
