// KvoTovani::UserChats: the chats each supporter (user) of one model is in,
// as the server lists them, with the supporters of each chat kept up to date
// at every change, so that "who is in this chat?" costs one lookup however
// many supporters there are. Every waiting client's notification and the
// rules on leaving chats ask that at every change of the model.
//
// Reads as the map of user id to chat set it holds (ascending user ids);
// changes go through insert, addChat, remove and clear only, so the
// supporters per chat cannot fall behind. Users listed here need not be in
// the model's users.
//
// Each user's entry counts against the connection's ByteLedger as
// storedBytes() counts it (the user's id and chats).
//
// A plain value owned by its ConnectionState (made without a ledger it
// counts nowhere). GUI thread only, like the model; nothing throws but
// allocation.
#pragma once

#include "model/tovani_byte_ledger.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <utility>

namespace KvoTovani {

class UserChats {
public:
    using Chats = QSet<QString>;
    using Map = QMap<QString, Chats>;
    using const_iterator = Map::const_iterator;

    UserChats() = default;
    explicit UserChats(std::shared_ptr<ByteLedger> ledger) : m_share(std::move(ledger)) {}

    // What the user's entry would hold, and what the held one holds (0 for
    // none).
    static qint64 bytesOf(const QString& user, const Chats& chats);
    qint64 bytesOf(const QString& user) const;
    // True when `chats` may take the place of the user's within the budget
    // (see ByteLedger::admits).
    bool admits(const QString& user, const Chats& chats);

    // Replaces the user's chats.
    void insert(const QString& user, const Chats& chats);
    // Adds one chat to the user's chats.
    void addChat(const QString& user, const QString& chat);
    // Forgets the user and their chats; nothing for an unknown user.
    void remove(const QString& user);
    void clear();

    // True when some user lists the chat.
    bool taken(const QString& chat) const { return m_users.contains(chat); }
    // The users who list the chat; empty for a chat nobody lists.
    QSet<QString> holders(const QString& chat) const { return m_users.value(chat); }

    const Map& map() const { return m_chats; }
    Chats value(const QString& user) const { return m_chats.value(user); }
    bool contains(const QString& user) const { return m_chats.contains(user); }
    const_iterator constFind(const QString& user) const { return m_chats.constFind(user); }
    QList<QString> keys() const { return m_chats.keys(); }
    bool isEmpty() const { return m_chats.isEmpty(); }
    qsizetype size() const { return m_chats.size(); }
    const_iterator begin() const { return m_chats.cbegin(); }
    const_iterator end() const { return m_chats.cend(); }
    const_iterator cbegin() const { return m_chats.cbegin(); }
    const_iterator cend() const { return m_chats.cend(); }

private:
    void hold(const QString& user, const Chats& chats);
    void release(const QString& user, const Chats& chats);

    Map m_chats;
    // chat -> the users who list it; a chat nobody lists has no entry.
    QHash<QString, QSet<QString>> m_users;
    LedgerShare m_share;
};

}  // namespace KvoTovani
