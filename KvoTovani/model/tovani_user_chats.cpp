/*
 * Keeps two maps that mirror each other, user to chats and chat to users, and reports the byte
 * cost of changes to the ledger share. A change has to reach both maps and the share, or lookups
 * and the budget drift apart.
 */
#include "model/tovani_user_chats.h"

#include "model/tovani_limits.h"

namespace KvoTovani {

void UserChats::hold(const QString& user, const Chats& chats)
{
    for (const QString& chat : chats)
        m_users[chat].insert(user);
}

void UserChats::release(const QString& user, const Chats& chats)
{
    for (const QString& chat : chats) {
        const auto entry = m_users.find(chat);
        if (entry == m_users.end())
            continue;
        entry->remove(user);
        // taken() tests for the key alone, so an empty set must not stay.
        if (entry->isEmpty())
            m_users.erase(entry);
    }
}

qint64 UserChats::bytesOf(const QString& user, const Chats& chats)
{
    return storedBytes(user) + storedBytes(chats);
}

qint64 UserChats::bytesOf(const QString& user) const
{
    const auto entry = m_chats.constFind(user);
    return entry == m_chats.cend() ? 0 : bytesOf(user, *entry);
}

bool UserChats::admits(const QString& user, const Chats& chats)
{
    ByteLedger* ledger = m_share.ledger();
    return !ledger || ledger->admits(bytesOf(user), bytesOf(user, chats));
}

void UserChats::insert(const QString& user, const Chats& chats)
{
    // Removing first takes the user out of chats missing from the new set: going from {a, b} to
    // {b, c}, chat a loses the user.
    remove(user);
    m_chats.insert(user, chats);
    hold(user, chats);
    m_share.add(bytesOf(user, chats));
}

void UserChats::addChat(const QString& user, const QString& chat)
{
    const qint64 before = bytesOf(user);
    m_chats[user].insert(chat);
    m_users[chat].insert(user);
    // A new user had 0 before, so the id is counted too; a chat already listed adds 0.
    m_share.add(bytesOf(user) - before);
}

void UserChats::remove(const QString& user)
{
    const auto entry = m_chats.constFind(user);
    if (entry == m_chats.cend())
        return;
    m_share.add(-bytesOf(user, *entry));
    release(user, *entry);
    m_chats.erase(entry);
}

void UserChats::clear()
{
    m_chats.clear();
    m_users.clear();
    m_share.set(0);
}

}  // namespace KvoTovani
