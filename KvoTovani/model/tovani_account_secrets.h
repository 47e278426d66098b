// KvoTovani::AccountSecrets: the account and remote-desktop passwords of the
// registry's connections, kept in a SecretStore under "account:USER@SERVER"
// and "remote-desktop:USER@SERVER", never in the settings file.
//
// load() takes a connection as the settings file described it: a password
// found there in clear is used, moved to the store once and blanked in the
// file (without a store it serves this run only); otherwise the stored one
// is read while the connection waits for it (Connection::passwordPending, at
// most readLimitMs). save() writes what changed since the store last saw it
// and moves the entries when the user or server changed; forget() deletes a
// removed connection's entries. Secrets never reach a log line.
//
// Ownership: a member of its registry; it owns the store and keeps, per
// connection id, the key and value the store holds. GUI thread only;
// nothing throws but allocation.
#pragma once

#include "model/tovani_secret_store.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <map>
#include <memory>

namespace KvoTovani {

class Connection;

class AccountSecrets : public QObject {
    Q_OBJECT

public:
    static constexpr int readLimitMs = 5000;

    explicit AccountSecrets(std::unique_ptr<SecretStore> store);
    ~AccountSecrets() override;

    static QString accountKey(const QString& user, const QString& server);
    static QString remoteDesktopKey(const QString& user, const QString& server);

    // `clearPassword` and `clearDeskPassword` are the file's values; the
    // caller blanks them in the file.
    void load(int id, Connection* connection, const QString& clearPassword, const QString& clearDeskPassword);
    void save(int id, const Connection* connection);
    void forget(int id);

private:
    // What the store holds for one secret of one connection, as far as
    // this run knows: `secret` under `key` (empty: nothing known there).
    struct Entry {
        QString key;
        QString secret;
        bool pending = false;  // the read of `key` has not answered yet
    };
    struct Stored {
        Entry account;
        Entry desk;
    };

    void update(Entry& entry, const QString& key, const QString& secret);
    // Reads `key` into the member `target` of the connection; the account
    // password holds the connection's first attempt until it answers.
    void read(int id, Connection* connection, Entry Stored::*entry, bool account);
    void answered(int id, Connection* connection, Entry Stored::*entry, bool account,
                  const SecretStore::Result& result);

    std::unique_ptr<SecretStore> m_store;
    std::map<int, Stored> m_stored;
};

}  // namespace KvoTovani
