// The seam of the connection tests: a registry over an empty settings store
// whose connections never create an adapter and keep the lines they send,
// with models filled directly, and a secret store in memory.
#pragma once

#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_secret_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace connections_test {

// Runs the event loop until `done` holds or `limit` passes; true when it held.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs what the event loop has queued so far, deferred deletions included.
inline void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Secrets in memory; every call answers from the event loop, as a keyring
// does. `available` false answers every call Unavailable; `failure` other
// than Ok answers every call with it (a locked or failing keyring);
// `stopped` holds every call, unanswered and not carried out, until
// resume() (a daemon stopped and continued) or for ever (one that went).
class MemoryStore : public KvoTovani::SecretStore {
public:
    struct Shared {
        QMap<QString, QString> entries;
        bool available = true;
        Status failure = Status::Ok;
        bool answers = true;  // false: reads never answer
        bool stopped = false;
        std::vector<std::function<void()>> held;
        int writes = 0;

        // Carries out and answers the calls held while stopped.
        void resume()
        {
            stopped = false;
            auto calls = std::move(held);
            held.clear();
            for (auto& call : calls)
                call();
        }
    };

    explicit MemoryStore(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    void read(const QString& key, QObject* receiver, Done done) override
    {
        if (!m_shared->answers)
            return;
        answer(receiver, std::move(done), [shared = m_shared, key] {
            Result result;
            if (!shared->available)
                result.status = Status::Unavailable;
            else if (shared->failure != Status::Ok)
                result.status = shared->failure;
            else if (shared->entries.contains(key))
                result = {Status::Ok, shared->entries.value(key), {}};
            else
                result.status = Status::NotFound;
            return result;
        });
    }
    void write(const QString& key, const QString& secret, QObject* receiver, Done done) override
    {
        answer(receiver, std::move(done), [shared = m_shared, key, secret] {
            Result result;
            result.status = !shared->available ? Status::Unavailable : shared->failure;
            if (result.status == Status::Ok) {
                shared->entries[key] = secret;
                ++shared->writes;
            }
            return result;
        });
    }
    void remove(const QString& key, QObject* receiver, Done done) override
    {
        answer(receiver, std::move(done), [shared = m_shared, key] {
            Result result;
            result.status = !shared->available  ? Status::Unavailable
                : shared->failure != Status::Ok ? shared->failure
                : shared->entries.remove(key)   ? Status::Ok
                                                : Status::NotFound;
            return result;
        });
    }

private:
    template <class Make>
    void answer(QObject* receiver, Done done, Make make)
    {
        if (m_shared->stopped) {
            QPointer<QObject> guard(receiver);
            m_shared->held.push_back([guard, done = std::move(done), make] {
                if (guard)
                    QTimer::singleShot(0, guard, [done, make] { done(make()); });
            });
            return;
        }
        QTimer::singleShot(0, receiver, [done = std::move(done), make] { done(make()); });
    }

    std::shared_ptr<Shared> m_shared;
};

// A registry over the settings store as the test left it, with the secrets
// in `store`.
inline std::unique_ptr<KvoTovani::Connections> makeRegistry(std::shared_ptr<MemoryStore::Shared> store = nullptr)
{
    if (!store)
        store = std::make_shared<MemoryStore::Shared>();
    return std::make_unique<KvoTovani::Connections>(std::make_unique<MemoryStore>(store));
}

// Empties the settings store: no file, as before a first start (an empty
// file is a damaged one).
inline void clearSettings()
{
    auto settings = KvoTovani::settingsStore();
    settings->clear();
    settings->sync();
    QFile::remove(settings->fileName());
}

// One connection on the seam, registered under the wanted id, with the lines
// it sends kept in `sent`.
struct SeamConnection {
    int id = -1;
    KvoTovani::Connection* connection = nullptr;
    KvoTovani::ConnectionState* state = nullptr;
    std::shared_ptr<QStringList> sent = std::make_shared<QStringList>();

    SeamConnection(KvoTovani::Connections& registry, int wanted, const QString& server = QStringLiteral("host"),
                   const QString& user = QStringLiteral("me"))
    {
        auto* status = new KvoTovani::ConnectionStatus();
        connection = new KvoTovani::Connection(status, [lines = sent](const QString& line) { lines->append(line); });
        connection->server = server;
        connection->user = user;
        id = registry.addConnection(connection, wanted);
        status->setId(id);
        state = registry.connection_state(id);
        // As a connection read from the settings without a status.
        state->status = KvoTovani::ConnectionState::Status::Available;
    }
};

}  // namespace connections_test
