// KvoTovani::SecretStore: where the console keeps secrets - an asynchronous
// key-to-secret store. The program's store is the desktop's keyring
// (makeKeyringStore, over QtUtils::Keyring); tests put a double in its place.
//
// Each call starts one job and calls `done` once, later, from the event
// loop, unless `receiver` was destroyed first. A store never falls back to a
// clear-text file: without a keyring every call ends Unavailable or Failed.
// GUI thread only; nothing throws but allocation; `done` must not throw.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

namespace KvoTovani {

class SecretStore {
public:
    enum class Status { Ok, NotFound, Unavailable, Locked, Failed, TimedOut };

    struct Result {
        Status status = Status::Failed;
        QString secret;  // the secret of a read that found one
        QString error;  // a failure's explanation for log lines, never a secret
    };

    using Done = std::function<void(const Result&)>;

    SecretStore() = default;
    virtual ~SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    virtual void read(const QString& key, QObject* receiver, Done done) = 0;
    virtual void write(const QString& key, const QString& secret, QObject* receiver, Done done) = 0;
    virtual void remove(const QString& key, QObject* receiver, Done done) = 0;
};

// The keyring under the service "Kvo Tovani".
std::unique_ptr<SecretStore> makeKeyringStore();

}  // namespace KvoTovani
