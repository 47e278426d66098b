#include "model/tovani_user_chats.h"

namespace KvoTovani {

void UserChats::count(const Chats& chats, int step)
{
    for (const QString& chat : chats) {
        const auto entry = m_users.find(chat);
        if (entry == m_users.end()) {
            m_users.insert(chat, step);
        } else if ((*entry += step) == 0) {
            m_users.erase(entry);
        }
    }
}

void UserChats::insert(const QString& user, const Chats& chats)
{
    remove(user);
    m_chats.insert(user, chats);
    count(chats, 1);
}

void UserChats::addChat(const QString& user, const QString& chat)
{
    Chats& chats = m_chats[user];
    if (chats.contains(chat))
        return;
    chats.insert(chat);
    count({chat}, 1);
}

void UserChats::remove(const QString& user)
{
    const auto entry = m_chats.constFind(user);
    if (entry == m_chats.cend())
        return;
    count(*entry, -1);
    m_chats.erase(entry);
}

void UserChats::clear()
{
    m_chats.clear();
    m_users.clear();
}

}  // namespace KvoTovani
