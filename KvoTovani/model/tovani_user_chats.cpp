#include "model/tovani_user_chats.h"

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
        if (entry->isEmpty())
            m_users.erase(entry);
    }
}

void UserChats::insert(const QString& user, const Chats& chats)
{
    remove(user);
    m_chats.insert(user, chats);
    hold(user, chats);
}

void UserChats::addChat(const QString& user, const QString& chat)
{
    m_chats[user].insert(chat);
    m_users[chat].insert(user);
}

void UserChats::remove(const QString& user)
{
    const auto entry = m_chats.constFind(user);
    if (entry == m_chats.cend())
        return;
    release(user, *entry);
    m_chats.erase(entry);
}

void UserChats::clear()
{
    m_chats.clear();
    m_users.clear();
}

}  // namespace KvoTovani
