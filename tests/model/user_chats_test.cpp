// The supporters' chats keep their count per chat through every kind of
// change: whether a chat is taken always answers as a scan of every
// supporter's chats would, when two supporters share a chat and one of them
// leaves it, when a supporter's list is replaced by one without it, when a
// chat is added twice, and after the model is emptied.
#include "model/tovani_user_chats.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace {

using KvoTovani::UserChats;

bool scanned(const UserChats& chats, const QString& chat)
{
    for (const QSet<QString>& each : chats)
        if (each.contains(chat))
            return true;
    return false;
}

struct Step {
    const char* what;
    std::function<void(UserChats&)> change;
};

TEST(UserChats, TakenAnswersAsAScanAfterEveryChange)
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
        for (const QString& chat : chats)
            EXPECT_EQ(userChats.taken(chat), scanned(userChats, chat))
                << step.what << ", chat \"" << qPrintable(chat) << "\"";
    }
    EXPECT_EQ(userChats.map(), (UserChats::Map{{"u1", {"a"}}}));
}

}  // namespace
