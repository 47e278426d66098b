#include "model/tovani_account_secrets.h"

#include "model/tovani_connection.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include <utility>

namespace KvoTovani {

namespace {

const char* const secretsContext = "KvoTovani::AccountSecrets";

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

AccountSecrets::AccountSecrets(std::unique_ptr<SecretStore> store) : m_store(std::move(store)) {}

AccountSecrets::~AccountSecrets() = default;

QString AccountSecrets::accountKey(const QString& user, const QString& server)
{
    return QStringLiteral("account:%1@%2").arg(user, server);
}

QString AccountSecrets::remoteDesktopKey(const QString& user, const QString& server)
{
    return QStringLiteral("remote-desktop:%1@%2").arg(user, server);
}

void AccountSecrets::load(int id, Connection* connection, const QString& clearPassword,
                          const QString& clearDeskPassword)
{
    Stored& stored = m_stored[id];
    stored = Stored();
    stored.account.key = accountKey(connection->user, connection->server);
    stored.desk.key = remoteDesktopKey(connection->user, connection->server);
    if (clearPassword.isEmpty()) {
        read(id, connection, &Stored::account, true);
    } else {
        qDebug() << "Moving the password of connection" << id << "to the keyring";
        connection->password = clearPassword;
        stored.account.inFile = clearPassword;
        update(id, &Stored::account, stored.account.key, clearPassword);
    }
    if (clearDeskPassword.isEmpty()) {
        read(id, connection, &Stored::desk, false);
    } else {
        qDebug() << "Moving the remote-desktop password of connection" << id << "to the keyring";
        connection->rivetSettings->deskPassword = clearDeskPassword;
        stored.desk.inFile = clearDeskPassword;
        update(id, &Stored::desk, stored.desk.key, clearDeskPassword);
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
    auto once = std::make_shared<bool>(false);
    auto finish = [this, id, guard, entry, account, key, once](const SecretStore::Result& result) {
        if (*once)
            return;
        *once = true;
        const auto found = m_stored.find(id);
        if (!guard || found == m_stored.end() || (found->second.*entry).key != key)
            return;
        answered(id, guard, entry, account, result);
    };
    m_store->read(key, this, finish);
    QTimer::singleShot(readLimitMs, this, [finish] {
        SecretStore::Result late;
        late.status = SecretStore::Status::TimedOut;
        late.error = QStringLiteral("no answer within the limit");
        finish(late);
    });
}

void AccountSecrets::answered(int id, Connection* connection, Entry Stored::*entry, bool account,
                              const SecretStore::Result& result)
{
    Entry& reading = m_stored[id].*entry;
    reading.pending = false;
    if (isFailure(result))
        failed(account ? "read of the password of a connection" : "read of a remote-desktop password", result);
    if (result.status == SecretStore::Status::Ok) {
        reading.secret = result.secret;
        // A value the supporter typed meanwhile wins over the stored one.
        QString& target = account ? connection->password : connection->rivetSettings->deskPassword;
        if (target.isEmpty())
            target = result.secret;
    }
    if (account)
        connection->setPasswordPending(false);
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
    if (entry.pending)
        return;
    const bool moved = !entry.key.isEmpty() && entry.key != key;
    if (!moved && entry.secret == secret && !entry.stale)
        return;
    auto removed = [this](const SecretStore::Result& result) {
        if (isFailure(result))
            failed("removal of a password", result);
    };
    if (moved && !entry.secret.isEmpty())
        m_store->remove(entry.key, this, removed);
    if (!secret.isEmpty()) {
        m_store->write(key, secret, this, [this, id, which, key, secret](const SecretStore::Result& result) {
            written(id, which, key, secret, result);
        });
    } else if (!moved) {
        // Until the store confirms, it may still hold the cleared password,
        // which the next start would log in with: tried again at each save.
        m_store->remove(key, this, [this, id, which, key](const SecretStore::Result& result) {
            const auto found = m_stored.find(id);
            if (found == m_stored.end())
                return;
            Entry& removing = found->second.*which;
            if (removing.key != key || !removing.secret.isEmpty())
                return;
            removing.stale = isFailure(result);
            if (removing.stale)
                failed("removal of a password", result);
        });
    }
    entry.key = key;
    entry.secret = secret;
    entry.stale = false;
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
    if (result.status != SecretStore::Status::Ok) {
        failed("write of a password", result);
        entry.secret.clear();
        return;
    }
    if (!entry.inFile.isEmpty()) {
        entry.inFile.clear();
        emit heldByStore(id);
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
                                        "is asked for at login."));
}

void AccountSecrets::forget(int id)
{
    const auto found = m_stored.find(id);
    if (found == m_stored.end())
        return;
    for (const Entry* entry : {&found->second.account, &found->second.desk}) {
        if (!entry->key.isEmpty())
            m_store->remove(entry->key, this, [this](const SecretStore::Result& result) {
                if (isFailure(result))
                    failed("removal of a password", result);
            });
    }
    m_stored.erase(found);
}

}  // namespace KvoTovani
