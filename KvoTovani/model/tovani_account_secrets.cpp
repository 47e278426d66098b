#include "model/tovani_account_secrets.h"

#include "model/tovani_connection.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include <utility>

namespace KvoTovani {

namespace {

void logFailure(const char* what, const SecretStore::Result& result)
{
    if (result.status != SecretStore::Status::Ok && result.status != SecretStore::Status::NotFound)
        qDebug() << "Keyring" << what << "failed:" << result.error;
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
        update(stored.account, stored.account.key, clearPassword);
    }
    if (clearDeskPassword.isEmpty()) {
        read(id, connection, &Stored::desk, false);
    } else {
        qDebug() << "Moving the remote-desktop password of connection" << id << "to the keyring";
        connection->rivetSettings->deskPassword = clearDeskPassword;
        update(stored.desk, stored.desk.key, clearDeskPassword);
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
    logFailure("read", result);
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
    Stored& stored = m_stored[id];
    update(stored.account, accountKey(connection->user, connection->server), connection->password);
    update(stored.desk, remoteDesktopKey(connection->user, connection->server),
           connection->rivetSettings->deskPassword);
}

void AccountSecrets::update(Entry& entry, const QString& key, const QString& secret)
{
    if (entry.pending)
        return;
    const bool moved = !entry.key.isEmpty() && entry.key != key;
    if (!moved && entry.secret == secret)
        return;
    if (moved && !entry.secret.isEmpty())
        m_store->remove(entry.key, this, [](const SecretStore::Result& result) { logFailure("remove", result); });
    if (!secret.isEmpty()) {
        m_store->write(key, secret, this, [](const SecretStore::Result& result) { logFailure("write", result); });
    } else if (!moved) {
        m_store->remove(key, this, [](const SecretStore::Result& result) { logFailure("remove", result); });
    }
    entry.key = key;
    entry.secret = secret;
}

void AccountSecrets::forget(int id)
{
    const auto found = m_stored.find(id);
    if (found == m_stored.end())
        return;
    for (const Entry* entry : {&found->second.account, &found->second.desk}) {
        if (!entry->key.isEmpty())
            m_store->remove(entry->key, this, [](const SecretStore::Result& result) { logFailure("remove", result); });
    }
    m_stored.erase(found);
}

}  // namespace KvoTovani
