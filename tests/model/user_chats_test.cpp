// The supporters' chats keep the supporters of each chat through every kind
// of change: who holds a chat, and whether anyone does, always answer as a
// scan of every supporter's chats would, when two supporters share a chat
// and one of them leaves it, when a supporter's list is replaced by one
// without it, when a chat is added twice, and after the model is emptied.
#include "model/tovani_user_chats.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace {

using KvoTovani::UserChats;

QSet<QString> scanned(const UserChats& chats, const QString& chat)
{
    QSet<QString> users;
    for (auto each = chats.cbegin(); each != chats.cend(); ++each)
        if (each->contains(chat))
            users.insert(each.key());
    return users;
}

struct Step {
    const char* what;
    std::function<void(UserChats&)> change;
};

TEST(UserChats, HoldersAnswerAsAScanAfterEveryChange)
{
    const QStringList chats{"a", "b", "c", "d", ""};
    const Step steps[] = {
        {"two supporters share a",
         [](UserChats& u) {
             u.insert("u1", {"a", "b"});
             u.insert("u2", {"a"});
         }},
        {"an empty chat id is a chat like any", [](UserChats& u) { u.addChat("u3", ""); }},
        {"u1 replaced without a",
         [](UserChats& u) {
             u.insert("u1", {"b", "c"});
         }},
        {"u2 leaves", [](UserChats& u) { u.remove("u2"); }},
        {"c added twice, then its only holder replaced",
         [](UserChats& u) {
             u.addChat("u1", "c");
             u.insert("u1", {"b"});
         }},
        {"an unknown supporter removed", [](UserChats& u) { u.remove("nobody"); }},
        {"an empty list", [](UserChats& u) { u.insert("u1", {}); }},
        {"d for a new supporter", [](UserChats& u) { u.addChat("u4", "d"); }},
        {"emptied", [](UserChats& u) { u.clear(); }},
        {"filled again", [](UserChats& u) { u.insert("u1", {"a"}); }},
    };
    UserChats userChats;
    for (const Step& step : steps) {
        step.change(userChats);
        for (const QString& chat : chats) {
            const QSet<QString> holders = scanned(userChats, chat);
            EXPECT_EQ(userChats.holders(chat), holders) << step.what << ", chat \"" << qPrintable(chat) << "\"";
            EXPECT_EQ(userChats.taken(chat), !holders.isEmpty())
                << step.what << ", chat \"" << qPrintable(chat) << "\"";
        }
    }
    EXPECT_EQ(userChats.map(), (UserChats::Map{{"u1", {"a"}}}));
}

}  // namespace
