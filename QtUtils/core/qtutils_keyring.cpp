#include "core/qtutils_keyring.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

namespace QtUtils {

namespace {

Keyring::Status statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Keyring::Status::Ok;
    case QKeychain::EntryNotFound:
        return Keyring::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return Keyring::Status::Unavailable;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return Keyring::Status::Locked;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        break;
    }
    return Keyring::Status::Failed;
}

// A locked keyring answers a read "not found" when its unlock prompt could
// not be shown or was dismissed; the Secret Service's default collection
// tells which it was. A failure on a session bus that has no Secret Service
// is its absence. Each question is bounded so that the reader's own time
// limit still holds.
constexpr int lockQuestionMs = 2000;

// The Secret Service's answer to a call on a session it does not know.
const char* const sessionGone = "The session wrapping the secret does not exist";

// Asks the session bus whether a Secret Service is on it; a failure without
// one is no keyring at all.
void tellAbsent(QObject* receiver, Keyring::Result result, Keyring::Done done)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QStringLiteral("org.freedesktop.secrets");
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, lockQuestionMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [watcher, result, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         const QDBusPendingReply<bool> owned = *watcher;
                         if (owned.isValid() && !owned.value())
                             result.status = Keyring::Status::Unavailable;
                         done(result);
                     });
}

// Starts the job; its finished signal reaches `done` only while receiver
// lives (the connection's context), and the job deletes itself afterwards.
void run(QKeychain::Job* job, const QString& key, QObject* receiver, Keyring::Done done)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, receiver,
                     [receiver, done = std::move(done)](QKeychain::Job* finished) {
                         Keyring::Result result;
                         result.status = statusOf(finished->error());
                         if (result.status == Keyring::Status::Ok) {
                             if (auto* reading = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
                                 result.secret = reading->textData();
                         } else {
                             result.error = finished->errorString();
                         }
                         if (result.status != Keyring::Status::Failed) {
                             done(result);
                         } else if (result.error.contains(QLatin1String(sessionGone))) {
                             // The Secret Service that held this process's
                             // session went away; one that took its name on
                             // the bus knows nothing of it.
                             result.status = Keyring::Status::Unavailable;
                             done(result);
                         } else if (!QDBusConnection::sessionBus().isConnected()) {
                             // Without a session bus QtKeychain reports only
                             // that it could not reach one: no keyring is
                             // there to ask.
                             result.status = Keyring::Status::Unavailable;
                             done(result);
                         } else {
                             tellAbsent(receiver, result, done);
                         }
                     });
    job->start();
}

void tellLocked(QObject* receiver, Keyring::Result result, Keyring::Done done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, lockQuestionMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [watcher, result, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         const QDBusPendingReply<QDBusVariant> locked = *watcher;
                         if (locked.isValid() && locked.value().variant().toBool()) {
                             result.status = Keyring::Status::Locked;
                             result.error = QStringLiteral("the keyring is locked");
                         }
                         done(result);
                     });
}

template <typename Start>
Keyring::Result waitFor(Start start, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    auto result = std::make_shared<Keyring::Result>();
    result->status = Keyring::Status::TimedOut;
    // The receiver ends with this call, so a job answering after the limit
    // finds no connection left.
    QObject receiver;
    start(&receiver, [&loop, result](const Keyring::Result& answer) {
        *result = answer;
        loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
    return *result;
}

}  // namespace

Keyring::Keyring(QString service) : m_service(std::move(service)) {}

void Keyring::read(const QString& key, QObject* receiver, Done done) const
{
    QPointer<QObject> guard(receiver);
    run(new QKeychain::ReadPasswordJob(m_service), key, receiver,
        [guard, done = std::move(done)](const Result& result) {
            if (result.status == Status::NotFound && guard)
                tellLocked(guard, result, done);
            else
                done(result);
        });
}

void Keyring::write(const QString& key, const QString& secret, QObject* receiver, Done done) const
{
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setTextData(secret);
    run(job, key, receiver, std::move(done));
}

void Keyring::remove(const QString& key, QObject* receiver, Done done) const
{
    run(new QKeychain::DeletePasswordJob(m_service), key, receiver, std::move(done));
}

Keyring::Result Keyring::readWait(const QString& key, std::chrono::milliseconds limit) const
{
    return waitFor([&](QObject* receiver, Done done) { read(key, receiver, std::move(done)); }, limit);
}

Keyring::Result Keyring::writeWait(const QString& key, const QString& secret, std::chrono::milliseconds limit) const
{
    return waitFor([&](QObject* receiver, Done done) { write(key, secret, receiver, std::move(done)); }, limit);
}

Keyring::Result Keyring::removeWait(const QString& key, std::chrono::milliseconds limit) const
{
    return waitFor([&](QObject* receiver, Done done) { remove(key, receiver, std::move(done)); }, limit);
}

}  // namespace QtUtils
