#include "model/tovani_account_secrets.h"

#include "model/tovani_connection.h"
#include "model/tovani_connections.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace KvoTovani {

namespace {

const char* const secretsContext = "KvoTovani::AccountSecrets";

// A read's limit counts the event loop's free time: each tick adds at most
// twice its interval, so a tick that comes late because the console was busy
// with itself does not spend the keyring's time.
constexpr int readTickMs = 100;
// However busy the console, a read ends within this much wall time.
constexpr int readWallLimitMs = 60000;

bool isFailure(const SecretStore::Result& result)
{
    return result.status != SecretStore::Status::Ok && result.status != SecretStore::Status::NotFound;
}

// What went wrong, in the supporter's words.
QString failureText(const SecretStore::Result& result)
{
    switch (result.status) {
    case SecretStore::Status::Unavailable:
        return QCoreApplication::translate(secretsContext,
                                           "No keyring is available (the desktop's Secret Service does not answer).");
    case SecretStore::Status::Locked:
        return QCoreApplication::translate(secretsContext, "The keyring is locked.");
    default:
        return QCoreApplication::translate(secretsContext, "The keyring did not answer as it should: %1")
            .arg(result.error);
    }
}

}  // namespace

AccountSecrets::AccountSecrets(std::unique_ptr<SecretStore> store, Clock clock)
    : m_store(std::move(store)), m_clock(std::move(clock))
{
    if (!m_clock) {
        auto machine = std::make_shared<QElapsedTimer>();
        machine->start();
        m_clock = [machine] { return machine->elapsed(); };
    }
}

AccountSecrets::~AccountSecrets() = default;

QString AccountSecrets::accountKey(const QString& user, const QString& server)
{
    return QStringLiteral("account:%1@%2").arg(user, server);
}

QString AccountSecrets::remoteDesktopKey(const QString& user, const QString& server)
{
    return QStringLiteral("remote-desktop:%1@%2").arg(user, server);
}

QString AccountSecrets::owedRemovalsKey()
{
    return QStringLiteral("keyringRemovals");
}

void AccountSecrets::owedRemovals(const QStringList& keys)
{
    m_owed.insert(keys.begin(), keys.end());
    m_owed.erase(QString());
}

void AccountSecrets::load(int id, Connection* connection, const QString& clearPassword,
                          const QString& clearDeskPassword)
{
    Stored& stored = m_stored[id];
    stored = Stored();
    stored.account.key = accountKey(connection->user, connection->server);
    stored.desk.key = remoteDesktopKey(connection->user, connection->server);
    if (!clearPassword.isEmpty()) {
        qDebug() << "Moving the password of connection" << id << "to the keyring";
        connection->password = clearPassword;
        stored.account.inFile = clearPassword;
        update(id, &Stored::account, stored.account.key, clearPassword);
    } else if (!m_owed.count(stored.account.key)) {
        // An owed key's password is one the supporter cleared or replaced.
        read(id, connection, &Stored::account, true);
    }
    if (!clearDeskPassword.isEmpty()) {
        qDebug() << "Moving the remote-desktop password of connection" << id << "to the keyring";
        connection->rivetSettings->deskPassword = clearDeskPassword;
        stored.desk.inFile = clearDeskPassword;
        update(id, &Stored::desk, stored.desk.key, clearDeskPassword);
    } else if (!m_owed.count(stored.desk.key)) {
        read(id, connection, &Stored::desk, false);
    }
}

void AccountSecrets::read(int id, Connection* connection, Entry Stored::*entry, bool account)
{
    Entry& reading = m_stored[id].*entry;
    reading.pending = true;
    if (account)
        connection->setPasswordPending(true);
    QPointer<Connection> guard(connection);
    const QString key = reading.key;
    auto* ticker = new QTimer(this);
    ticker->setInterval(readTickMs);
    QPointer<QTimer> tick(ticker);
    auto finish = [this, id, guard, entry, account, key, tick](const SecretStore::Result& result) {
        if (!tick)
            return;
        tick->deleteLater();
        tick->stop();
        const auto found = m_stored.find(id);
        if (!guard || found == m_stored.end() || (found->second.*entry).key != key)
            return;
        answered(id, guard, entry, account, result);
    };
    m_store->read(key, this, [finish, tick](const SecretStore::Result& result) {
        // Past the limit the answer is too late for this start.
        if (tick && tick->isActive())
            finish(result);
    });
    const qint64 began = m_clock();
    auto last = std::make_shared<qint64>(0);
    auto free = std::make_shared<qint64>(0);
    connect(ticker, &QTimer::timeout, this, [this, finish, began, last, free] {
        const qint64 now = m_clock() - began;
        *free += std::min<qint64>(now - *last, 2 * readTickMs);
        *last = now;
        if (*free < readLimitMs && now < readWallLimitMs)
            return;
        SecretStore::Result late;
        late.status = SecretStore::Status::TimedOut;
        late.error = QStringLiteral("no answer within the limit");
        finish(late);
    });
    ticker->start();
}

void AccountSecrets::answered(int id, Connection* connection, Entry Stored::*entry, bool account,
                              const SecretStore::Result& result)
{
    Entry& reading = m_stored[id].*entry;
    reading.pending = false;
    reading.landing = false;
    if (isFailure(result)) {
        failed(account ? "read of the password of a connection" : "read of a remote-desktop password", result);
        reading.unknown = true;
    }
    QString& target = account ? connection->password : connection->rivetSettings->deskPassword;
    if (result.status == SecretStore::Status::Ok) {
        reading.secret = result.secret;
        if (target.isEmpty())
            target = result.secret;
    }
    if (account)
        connection->setPasswordPending(false);
    // A value the supporter typed meanwhile wins over the stored one: no
    // save wrote it while the read was out, so it is written now, under the
    // connection's key as it is now (the user or server may have changed).
    const QString key = account ? accountKey(connection->user, connection->server)
                                : remoteDesktopKey(connection->user, connection->server);
    if (!target.isEmpty() && (target != reading.secret || key != reading.key))
        update(id, entry, key, target);
    if (!isFailure(result))
        payOwedRemovals();
    checkEnd();
}

void AccountSecrets::save(int id, const Connection* connection)
{
    update(id, &Stored::account, accountKey(connection->user, connection->server), connection->password);
    update(id, &Stored::desk, remoteDesktopKey(connection->user, connection->server),
           connection->rivetSettings->deskPassword);
}

QString AccountSecrets::inFile(int id, bool account) const
{
    const auto found = m_stored.find(id);
    if (found == m_stored.end())
        return {};
    return account ? found->second.account.inFile : found->second.desk.inFile;
}

void AccountSecrets::update(int id, Entry Stored::*which, const QString& key, const QString& secret)
{
    Entry& entry = m_stored[id].*which;
    // Once the supporter cleared or replaced it, the file's clear value is
    // no longer the connection's password, whatever the store says of it: it
    // goes at the next save rather than come back at the next start.
    if (entry.inFile != secret)
        entry.inFile.clear();
    if (entry.pending) {
        // Written once the read ends (answered), under the connection's key
        // as it is then.
        entry.landing = !secret.isEmpty();
        entry.landingKey = key;
        return;
    }
    const bool moved = !entry.key.isEmpty() && entry.key != key;
    if (!moved && entry.secret == secret)
        return;
    // Whatever the store may hold under the old key, or in place of a value
    // cleared, is owed a removal until a removal confirms.
    const bool mayHold = !entry.secret.isEmpty() || entry.unknown;
    if (moved && mayHold && !usedByAnother(entry.key, id))
        owe(entry.key);
    const bool replacing = !moved && mayHold && !usedByAnother(key, id);
    entry.key = key;
    entry.secret = secret;
    entry.unknown = false;
    entry.landing = !secret.isEmpty();
    entry.landingKey = key;
    if (secret.isEmpty()) {
        if (replacing)
            owe(key);
        return;
    }
    // The newest value is on its way there: no removal is owed on the key
    // while it may land, even after the run; a failed write owes it again.
    paid(key);
    m_store->write(key, secret, this, [this, id, which, key, secret](const SecretStore::Result& result) {
        written(id, which, key, secret, result);
    });
}

void AccountSecrets::written(int id, Entry Stored::*which, const QString& key, const QString& secret,
                             const SecretStore::Result& result)
{
    const auto found = m_stored.find(id);
    if (found == m_stored.end())
        return;
    Entry& entry = found->second.*which;
    // An answer for a key or secret replaced meanwhile says nothing of what
    // the store holds now.
    if (entry.key != key || entry.secret != secret)
        return;
    entry.landing = false;
    if (result.status != SecretStore::Status::Ok) {
        failed("write of a password", result);
        entry.secret.clear();
        entry.unknown = true;
        // The store may still hold the value this one was to replace.
        if (!usedByAnother(key, id))
            owe(key);
        checkEnd();
        return;
    }
    if (!entry.inFile.isEmpty()) {
        entry.inFile.clear();
        emit heldByStore(id);
    }
    payOwedRemovals();
    checkEnd();
}

QStringList AccountSecrets::landingKeys() const
{
    // A clear password the file still keeps is not lost with its write.
    QStringList keys;
    for (const auto& [id, stored] : m_stored) {
        for (const Entry* entry : {&stored.account, &stored.desk}) {
            if (entry->landing && entry->inFile.isEmpty())
                keys << entry->landingKey;
        }
    }
    keys.removeDuplicates();
    return keys;
}

void AccountSecrets::endRun()
{
    if (m_ending)
        return;
    m_ending = true;
    m_endBegan = m_clock();
    const QStringList landing = landingKeys();
    if (!landing.isEmpty())
        qDebug().noquote() << QStringLiteral("The end of the run waits up to %1 s for the keyring to confirm: %2")
                                  .arg(endLimitMs / 1000)
                                  .arg(landing.join(QStringLiteral(", ")));
    m_endTicker = new QTimer(this);
    m_endTicker->setInterval(readTickMs);
    connect(m_endTicker, &QTimer::timeout, this, &AccountSecrets::checkEnd);
    m_endTicker->start();
    checkEnd();
}

void AccountSecrets::checkEnd()
{
    if (!m_ending || m_ended)
        return;
    const QStringList landing = landingKeys();
    const bool late = m_clock() - m_endBegan >= endLimitMs;
    if (!landing.isEmpty() && !late)
        return;
    m_ended = true;
    if (m_endTicker)
        m_endTicker->stop();
    if (landing.isEmpty())
        return;
    const QString keys = landing.join(QStringLiteral(", "));
    qDebug().noquote() << "Keyring did not confirm before the end of the run:" << keys
                       << "- the next start reads what it holds there";
    uiHooks().storageNotice(
        QCoreApplication::translate(secretsContext, "Keyring"),
        QCoreApplication::translate(secretsContext,
                                    "The keyring did not confirm in time that it keeps the password last entered for "
                                    "%1. It may not have been saved: the next start reads what the keyring holds "
                                    "there, and asks for the password when it holds none.")
            .arg(keys));
}

bool AccountSecrets::usedByAnother(const QString& key, int id) const
{
    return std::any_of(m_stored.begin(), m_stored.end(), [&](const auto& each) {
        return each.first != id && (each.second.account.key == key || each.second.desk.key == key);
    });
}

bool AccountSecrets::wanted(const QString& key) const
{
    return std::any_of(m_stored.begin(), m_stored.end(), [&key](const auto& each) {
        const Stored& stored = each.second;
        // A key being read is not removed under the read.
        return (stored.account.key == key && (!stored.account.secret.isEmpty() || stored.account.pending)) ||
            (stored.desk.key == key && (!stored.desk.secret.isEmpty() || stored.desk.pending));
    });
}

void AccountSecrets::owe(const QString& key)
{
    if (m_owed.insert(key).second)
        keepOwed();
    payOwedRemovals();
}

void AccountSecrets::paid(const QString& key)
{
    if (m_owed.erase(key))
        keepOwed();
}

void AccountSecrets::keepOwed()
{
    m_removalsPaid = false;
    // Kept with the connections; a held file keeps them in this run only.
    auto settings = settingsStoreForChange();
    if (!settings)
        return;
    if (m_owed.empty())
        settings->remove(owedRemovalsKey());
    else
        settings->setValue(owedRemovalsKey(), QStringList(m_owed.begin(), m_owed.end()));
}

void AccountSecrets::payOwedRemovals()
{
    for (const QString& key : m_owed) {
        // A password of this key waiting to be written settles it.
        if (m_removing.count(key) || wanted(key))
            continue;
        m_removing.insert(key);
        m_store->remove(key, this, [this, key](const SecretStore::Result& result) {
            m_removing.erase(key);
            if (isFailure(result))
                failed("removal of a password", result);
            // A password written there since is the supporter's.
            else if (!wanted(key) && m_owed.erase(key))
                m_removalsPaid = true;
            // The removals asked together are recorded together: one write
            // of the file once none is outstanding, not one per key.
            if (m_removalsPaid && m_removing.empty())
                keepOwed();
        });
    }
}

void AccountSecrets::failed(const char* what, const SecretStore::Result& result)
{
    qDebug().noquote() << "Keyring" << what << "failed:" << failureText(result);
    if (m_failureShown)
        return;
    m_failureShown = true;
    uiHooks().storageNotice(
        QCoreApplication::translate(secretsContext, "Keyring"),
        failureText(result) + QStringLiteral("\n\n") +
            QCoreApplication::translate(secretsContext,
                                        "A password found in the settings file stays there until the keyring "
                                        "takes it or you clear or change it; a password the keyring does not hold "
                                        "is asked for at login. A password you cleared or changed is removed from "
                                        "the keyring once it answers."));
}

void AccountSecrets::forget(int id)
{
    const auto found = m_stored.find(id);
    if (found == m_stored.end())
        return;
    const Stored stored = found->second;
    m_stored.erase(found);
    // Another connection of the same account keeps its password there.
    for (const Entry* entry : {&stored.account, &stored.desk}) {
        if (!entry->key.isEmpty() && !usedByAnother(entry->key, id))
            owe(entry->key);
    }
}

}  // namespace KvoTovani
