// KvoTovani::AccountSecrets: the account and remote-desktop passwords of the
// registry's connections, kept in a SecretStore under "account:USER@SERVER"
// and "remote-desktop:USER@SERVER", never in the settings file.
//
// load() takes a connection as the settings file described it: a password
// found there in clear is used and moved to the store; the file keeps it
// (inFile) until the store confirms that it holds the connection's secret,
// then heldByStore() tells the registry to blank it, or until save() finds
// that the supporter cleared or replaced it, whatever the store answered.
// Otherwise the stored one is read while the connection waits for it
// (Connection::passwordPending) for at most readLimitMs of the event loop's
// own free time: a console busy with itself does not count against the
// keyring. save() writes what changed since the last save (a failed write is
// tried again at the next save) and moves the entries when the user or
// server changed; forget() deletes a removed connection's entries. A
// password saved while its read is out is written once the read ends,
// whatever the read found, under the connection's key as it is then (the
// user or server may have changed meanwhile).
//
// A removal is owed wherever the store may keep a password the supporter
// cleared, replaced or removed: a removal not yet confirmed, a write that
// failed, a key moved away from, a read that failed or timed out before the
// supporter changed the password; never on a key whose newest value the
// supporter set and may still be landing there (a write out, or one waiting
// for the read): the next start reads such a key, since the value may have
// landed after the run ended, and asks only when the keyring holds none.
// Owed keys (no secret) are kept in the settings file
// under "keyringRemovals" (owedRemovalsKey) as soon as they change, read
// back at the next start (owedRemovals; such a key is not read, its password
// is asked for at login) and removed whenever the store answers: at the
// start, at each save and after any answer that worked (payOwedRemovals). A
// confirmed removal of the key pays it, and so does a write of a new value
// there as it starts (one that fails owes it again); the removals asked
// together are recorded in one write once they all answered. Connections of the same
// user and server share their keys: a key another connection uses is never
// owed for this one's removal, move or cleared password.
//
// endRun() begins the end of the run: what is still landing gets at most
// endLimitMs more (counted on the clock) to be confirmed, after which
// runEnded() holds; whatever is still not confirmed then is logged and shown
// (UiHooks::storageNotice), naming the keys, never the secrets.
//
// A store that is absent, locked or failing is logged at each failure and
// shown to the supporter once (UiHooks::storageNotice) in words that name
// the keyring. Secrets never reach a log line.
//
// Ownership: a member of its registry; it owns the store and keeps, per
// connection id, the key and value the store holds. GUI thread only;
// nothing throws but allocation.
#pragma once

#include "model/tovani_secret_store.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace KvoTovani {

class Connection;

class AccountSecrets : public QObject {
    Q_OBJECT

public:
    static constexpr int readLimitMs = 5000;
    // How long the end of a run waits for the keyring to confirm what the
    // supporter set.
    static constexpr int endLimitMs = 5000;
    // Milliseconds of a monotonic clock; a read's limits are counted on it.
    using Clock = std::function<qint64()>;

    // Without a clock, the machine's monotonic one.
    explicit AccountSecrets(std::unique_ptr<SecretStore> store, Clock clock = {});
    ~AccountSecrets() override;

    static QString accountKey(const QString& user, const QString& server);
    static QString remoteDesktopKey(const QString& user, const QString& server);

    // `clearPassword` and `clearDeskPassword` are the file's values; the
    // caller blanks them in the file.
    void load(int id, Connection* connection, const QString& clearPassword, const QString& clearDeskPassword);
    void save(int id, const Connection* connection);
    void forget(int id);
    static QString owedRemovalsKey();
    // The owed keys the settings file kept; taken before the connections
    // are loaded, so that none of them is read.
    void owedRemovals(const QStringList& keys);
    // Removes each owed key the console has no password for.
    void payOwedRemovals();
    // The run ends: see the class comment.
    void endRun();
    bool runEnded() const { return m_ended; }
    // The value the settings file must keep for the connection's account
    // (`account` true) or remote-desktop password: the clear one it held,
    // until the store holds the secret; "" otherwise.
    QString inFile(int id, bool account) const;

signals:
    // The store now holds a secret that the file kept in clear: the file's
    // values are inFile()'s again.
    void heldByStore(int id);

private:
    // What the store holds for one secret of one connection, as far as
    // this run knows: `secret` under `key` (empty: nothing known there).
    struct Entry {
        QString key;
        QString secret;
        bool pending = false;  // the read of `key` has not answered yet
        // The store may hold another value under `key` (a read or write
        // that did not work).
        bool unknown = false;
        QString inFile;  // the clear value the settings file keeps
        // The newest value set is on its way to `landingKey`: a write not
        // answered yet, or one waiting for the read to end.
        bool landing = false;
        QString landingKey;
    };
    struct Stored {
        Entry account;
        Entry desk;
    };

    void update(int id, Entry Stored::*entry, const QString& key, const QString& secret);
    void written(int id, Entry Stored::*entry, const QString& key, const QString& secret,
                 const SecretStore::Result& result);
    // Logs a failed call; the first failure of a run is also shown.
    void failed(const char* what, const SecretStore::Result& result);
    void owe(const QString& key);
    void paid(const QString& key);
    void keepOwed();
    // Some connection's password for `key` is still to be written there, or
    // read from there.
    bool wanted(const QString& key) const;
    // A connection other than `id` keeps its secret under `key`.
    bool usedByAnother(const QString& key, int id) const;
    // Reads `key` into the member `target` of the connection; the account
    // password holds the connection's first attempt until it answers.
    void read(int id, Connection* connection, Entry Stored::*entry, bool account);
    void answered(int id, Connection* connection, Entry Stored::*entry, bool account,
                  const SecretStore::Result& result);
    // Ends the run once nothing is landing or the limit passed.
    void checkEnd();
    // The keys what the supporter set is landing under.
    QStringList landingKeys() const;

    std::unique_ptr<SecretStore> m_store;
    Clock m_clock;
    std::map<int, Stored> m_stored;
    std::set<QString> m_owed;
    std::set<QString> m_removing;  // removals asked and not answered yet
    bool m_removalsPaid = false;  // answered removals not yet recorded in the file
    bool m_failureShown = false;
    bool m_ending = false;
    bool m_ended = false;
    qint64 m_endBegan = 0;
    QPointer<QTimer> m_endTicker;
};

}  // namespace KvoTovani
