// QtUtils::Keyring: secrets kept in the desktop's Secret Service through
// QtKeychain, under one service name, one entry per key.
//
// read, write and remove start one job and call `done` once with its result,
// always later from the event loop, never inside the call; when `receiver`
// is destroyed first, `done` is not called. The *Wait forms run the job in a
// local event loop for at most `limit` and return its result (TimedOut when
// the job had not answered; its later answer is dropped). While they wait,
// the thread's other events are handled: callers must not rely on the order
// of what runs meanwhile.
//
// No secret is written anywhere else: QtKeychain's clear-text fallback stays
// off, so without a Secret Service (no session bus, none on it, or the one
// that held this process's session gone) every call ends Unavailable and
// nothing is stored.
//
// A Keyring is a small value (the service name). Calls belong on the thread
// of the application object: the jobs answer through its event loop. Nothing
// throws except allocation failures; `done` must not throw.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QObject;

namespace QtUtils {

class Keyring {
public:
    // Locked: the keyring refused access (locked, and not unlocked when
    // asked); a read that finds nothing in a locked keyring says Locked too.
    enum class Status { Ok, NotFound, Unavailable, Locked, Failed, TimedOut };

    struct Result {
        Status status = Status::Failed;
        // The secret for a read that found one; empty otherwise.
        QString secret;
        // QtKeychain's explanation of a failure, for log lines (never a secret).
        QString error;
    };

    using Done = std::function<void(const Result&)>;

    explicit Keyring(QString service);

    const QString& service() const { return m_service; }

    void read(const QString& key, QObject* receiver, Done done) const;
    void write(const QString& key, const QString& secret, QObject* receiver, Done done) const;
    void remove(const QString& key, QObject* receiver, Done done) const;

    Result readWait(const QString& key, std::chrono::milliseconds limit) const;
    Result writeWait(const QString& key, const QString& secret, std::chrono::milliseconds limit) const;
    Result removeWait(const QString& key, std::chrono::milliseconds limit) const;

private:
    QString m_service;
};

}  // namespace QtUtils
