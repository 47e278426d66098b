// The chat lifecycle on the registry: leaving by rule and by hand, the ignore
// and new-text marks, join deadlines on the runtime's clock, and the
// chat-information page handed to the desktop.
#include "dispatch_fixture.h"

#include "support/scratch_dir.h"

#include "base/bruk_time.h"
#include "core/qtutils_links.h"
#include "core/qtutils_throttled_signal.h"
#include "model/tovani_chat_events.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using connections_test::DispatchBench;
using KvoTovani::ConnectionState;

// One row sets the two leave rules, lets fill add marks to the bench's state, and names the exact
// lines and signals that must follow.
struct RuleCase {
    const char* name;
    bool myselfOnly;
    bool noClient;
    std::function<void(ConnectionState&)> fill;  // own chat "c"
    // Empty also means that "c" must still be an own chat afterwards; the test derives that check
    // from this list.
    QStringList sent;
    QStringList signalsSeen;
};

// A rule that is on is not enough: the first row has both on and stays, because no mark says that
// others or a client were ever in the chat.
const RuleCase ruleCases[] = {
    {"AloneFromTheStartStays", true, true, [](ConnectionState&) {}, {}, {}},
    {"CompanyCameAndWent",
     true,
     false,
     [](ConnectionState& s) { s.chat_had_others.insert("c"); },
     {"!leave-chat", "c"},
     {"chatLeft(1,c)", "chatEvent(1,c)"}},
    {"ClientMovedToAnotherChat",
     false,
     true,
     [](ConnectionState& s) {
         // The chat once had a client, but k1 now names "d" as its chat. Ann is still in "c", so
         // company alone does not keep it when the no-client rule is on.
         s.was_client_chat.insert("c");
         s.clients.insert("k1", {{"chatsid", "d"}});
         s.users.insert("u1", {{"nick", "Ann"}});
         s.user_chats.insert("u1", {"c"});
     },
     {"!leave-chat", "c"},
     {"chatLeft(1,c)", "chatEvent(1,c)"}},
    {"ClientStillThere",
     true,
     true,
     [](ConnectionState& s) {
         // The same mark as in the row before, but k1 still names "c", so the chat stays with both
         // rules on.
         s.was_client_chat.insert("c");
         s.clients.insert("k1", {{"chatsid", "c"}});
     },
     {},
     {}},
};

// The rows run under the suite name Rules/AutoLeave, so the plain test below can use the name
// AutoLeave without clashing with this fixture.
class AutoLeave : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AutoLeave, HandleChatsLeavesByTheRulesInForce)
{
    const RuleCase& row = GetParam();
    DispatchBench bench;
    bench.state->m_integrationSettings->closeChatWhenMyselfOnly = row.myselfOnly;
    bench.state->m_integrationSettings->closeChatWhenNoClient = row.noClient;
    // The marks have to be in place before handleChats, the one call here that applies the rules.
    row.fill(*bench.state);
    bench.registry->handleChats();
    EXPECT_EQ(bench.sent(), row.sent);
    // The lists are compared whole, so a repeated signal fails, and so does chatEvent coming
    // before chatLeft.
    EXPECT_EQ(bench.signalsSeen, row.signalsSeen);
    EXPECT_EQ(bench.state->mychats.contains("c"), row.sent.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rules, AutoLeave, ::testing::ValuesIn(ruleCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(AutoLeave, TheConnectionsOwnRecordWhenTheDomainFlagIsOff)
{
    DispatchBench bench;
    bench.state->chat_had_others.insert("c");
    bench.state->m_integrationSettings->closeChatWhenMyselfOnly = true;
    // With the flag off, the rule set in the state's record no longer counts: the first pass keeps
    // the chat although it had company, and the second leaves it once the connection's own record
    // has the rule.
    bench.seam->connection->integrationDomain = false;
    bench.registry->handleChats();
    EXPECT_TRUE(bench.state->mychats.contains("c"));
    bench.seam->connection->integrationSettings->closeChatWhenMyselfOnly = true;
    bench.registry->handleChats();
    EXPECT_FALSE(bench.state->mychats.contains("c"));
}

// Fills each container with an entry for "c" and expects all of them empty after one leaveChat. A
// new per-chat container belongs in both halves, or a chat joined again could start with old
// marks.
TEST(LeaveChat, ForgetsEveryMarkOfTheChat)
{
    DispatchBench bench;
    ConnectionState& s = *bench.state;
    s.mychat_ignored.insert("c");
    s.chat_new_text.insert("c");
    s.chat_had_others.insert("c");
    s.was_client_chat.insert("c");
    s.chat_supporter.insert("c", "u1");
    s.chat_client_nick.insert("c", "Carl");
    s.chat_customization.insert("c", "blue");
    s.chat_http_notification.insert("c", "a=1");
    s.m_offeredFiles.insert("c", {{"1", "/tmp/x"}});
    s.m_joinDeadlines["c"] = 5;
    bench.registry->leaveChat(1, "c");
    EXPECT_TRUE(s.mychats.isEmpty());
    EXPECT_TRUE(s.mychat_ignored.isEmpty());
    EXPECT_TRUE(s.chat_new_text.isEmpty());
    EXPECT_TRUE(s.chat_had_others.isEmpty());
    EXPECT_TRUE(s.was_client_chat.isEmpty());
    EXPECT_TRUE(s.chat_supporter.isEmpty());
    EXPECT_TRUE(s.chat_client_nick.isEmpty());
    EXPECT_TRUE(s.chat_customization.isEmpty());
    EXPECT_TRUE(s.chat_http_notification.isEmpty());
    EXPECT_TRUE(s.m_offeredFiles.isEmpty());
    EXPECT_TRUE(s.m_joinDeadlines.empty());
    EXPECT_EQ(bench.sent(), (QStringList{"!leave-chat", "c"}));
    EXPECT_EQ(bench.signalsSeen, (QStringList{"chatLeft(1,c)", "chatEvent(1,c)"}));
}

TEST(LeaveChat, AForeignChatOrConnectionDoesNothing)
{
    DispatchBench bench;
    // The two calls fail on one part each: first a known connection with a chat that is not its
    // own, then an own chat's id under an unknown connection.
    bench.registry->leaveChat(1, "x");
    bench.registry->leaveChat(9, "c");
    EXPECT_TRUE(bench.sent().isEmpty());
    EXPECT_TRUE(bench.signalsSeen.isEmpty());
    EXPECT_TRUE(bench.state->mychats.contains("c"));
}

// Counts the registry's change signal. The constructor returns after 300 ms without one, or after
// 20 rounds, so that a later count comes from the test's own calls.
class Marks : public ::testing::Test {
protected:
    Marks()
    {
        QObject::connect(&bench.registry->m_changed, &QtUtils::ThrottledSignal::signal, bench.registry.get(),
                         [this] { ++changed; });
        // Wait out the refreshes the registry's start asked for.
        for (int quiet = 0;
             quiet < 20 && connections_test::waitFor([this] { return changed > 0; }, std::chrono::milliseconds(300));
             ++quiet)
            changed = 0;
        // Lines sent during the start are dropped too, so that a test can compare sent() with just
        // what it caused.
        bench.seam->sent->clear();
    }
    DispatchBench bench;
    int changed = 0;
};

TEST_F(Marks, ChatWasSeenRefreshesOnlyWhenThereWasNewText)
{
    bench.registry->chatWasSeen(1, "c");
    // The change signal, idle since the start's refreshes, emits on the
    // event loop's next pass: with the posted events, not after a while.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changed, 0);
    bench.state->chat_new_text.insert("c");
    // The same call as before, now with a mark to clear: it must both remove the mark and ask for
    // a refresh.
    bench.registry->chatWasSeen(1, "c");
    EXPECT_TRUE(connections_test::waitFor([this] { return changed > 0; }));
    EXPECT_TRUE(bench.state->chat_new_text.isEmpty());
}

TEST_F(Marks, IgnoreOnlyOwnChats)
{
    bench.registry->ignoreChat(1, "x", true);
    EXPECT_TRUE(bench.state->mychat_ignored.isEmpty());
    bench.registry->ignoreChat(1, "c", true);
    EXPECT_EQ(bench.state->mychat_ignored, ConnectionState::TextSet{"c"});
    bench.registry->ignoreChat(1, "c", false);
    EXPECT_TRUE(bench.state->mychat_ignored.isEmpty());
    // Waits once for both changes, so it shows that at least one of them refreshed, not which.
    EXPECT_TRUE(connections_test::waitFor([this] { return changed > 0; }));
}

TEST_F(Marks, JoinClientChatJoinsTheClientsChat)
{
    bench.state->clients.insert("k1", {{"chatsid", "d"}});
    // A client without a "chatsid" has no chat to join, so nothing may be sent for k2.
    bench.state->clients.insert("k2", {});
    bench.registry->joinClientChat(1, "k2");
    EXPECT_TRUE(bench.sent().isEmpty());
    bench.registry->joinClientChat(1, "k1");
    EXPECT_EQ(bench.sent(), (QStringList{"!join-chat", "d"}));
    // No answer from the server was fed, so the chat becomes an own one as soon as the join is
    // sent.
    EXPECT_TRUE(bench.state->mychats.contains("d"));
}

long long g_now = 0;
long long fakeNow()
{
    return g_now;
}

TEST(JoinDeadline, AServerStartedChatCountsAsCompanyForSevenSeconds)
{
    // The fake clock is set before the bench is built and dropped after the inner block has
    // destroyed it, so the bench runs on one clock throughout.
    bruk::x_relative_time = fakeNow;
    g_now = 1000;
    {
        DispatchBench bench;
        bench.feed({"!start-chat", "n", ""});
        // 1000 at the start plus 7000 ms gives 8000. The check at 7999 does nothing; the one at
        // exactly 8000 reports the chat and removes the deadline, so the limit itself counts as
        // passed.
        EXPECT_EQ(bench.state->m_joinDeadlines.at("n"), 8000);
        bench.signalsSeen.clear();
        g_now = 7999;
        bench.state->preventAloneInChat()->check();
        EXPECT_TRUE(bench.signalsSeen.isEmpty());
        g_now = 8000;
        bench.state->preventAloneInChat()->check();
        EXPECT_EQ(bench.signalsSeen, QStringList{"chatEvent(1,n)"});
        EXPECT_TRUE(bench.state->m_joinDeadlines.empty());
    }
    bruk::x_relative_time = nullptr;
}

// A desktop opener that writes its one argument to a file, found first on
// PATH; the hooks hand the chat-information page to the one opener, as the
// probe does.
class ChatInfoPage : public ::testing::Test {
protected:
    class OpeningHooks : public connections_test::CallRecorder {
    public:
        void openLink(const QString& url) override
        {
            CallRecorder::openLink(url);
            QtUtils::openLink(QUrl(url));
        }
    };

    ChatInfoPage()
    {
        const std::string stub = dir.path() + "/xdg-open";
        QFile script(QString::fromStdString(stub));
        script.open(QIODevice::WriteOnly);
        // The script writes to a .tmp name and then renames it, so opened(), which waits for the
        // final name to exist, cannot read half a URL.
        script.write(
            ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n")
                .c_str());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // getenv gives null when PATH is unset, and a std::string must not be built from null.
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
        hooks.calls.clear();
        ConnectionState& s = *bench.state;
        // These marks and chatInfoOpenAtEnd together make leaving "c" open the page; the tests
        // below take single conditions away.
        s.was_client_chat.insert("c");
        s.chat_supporter.insert("c", "me");
        s.chat_http_notification.insert("c", "ticket=7");
        s.m_integrationSettings->chatInfoOpenAtEnd = true;
        s.m_integrationSettings->chatInfoLink = "https://crm.example/info";
    }
    ~ChatInfoPage() override { setenv("PATH", oldPath.c_str(), 1); }

    // If no page was opened, the wait runs out, the file cannot be read and the result is empty,
    // so the caller's comparison fails.
    QString opened()
    {
        connections_test::waitFor([this] { return QFile::exists(QString::fromStdString(record)); });
        QFile file(QString::fromStdString(record));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    test_support::scratch_dir dir{"chat-info"};
    // Initialised from dir, so it must stay declared after it.
    std::string record = dir.path() + "/opened";
    std::string oldPath;
    DispatchBench bench;
    OpeningHooks hooks;
};

TEST_F(ChatInfoPage, OpensWhenTheSupporterLeavesHisOwnClientChat)
{
    // Leaving also forgets the chat's notification text, yet the URL carries ticket=7, so
    // leaveChat has to take the text before it clears it.
    bench.registry->leaveChat(1, "c");
    EXPECT_EQ(hooks.calls, QStringList{"openLink(https://crm.example/info?CHAT_HTTP_ID=c&ticket=7)"});
    EXPECT_EQ(opened(), "https://crm.example/info?CHAT_HTTP_ID=c&ticket=7");
}

TEST_F(ChatInfoPage, NothingForAnotherSupportersChatOrAChatWithoutClient)
{
    // Each chat misses one condition: "c" had a client but belongs to u1, while "d" belongs to
    // "me" but never had a client.
    bench.state->chat_supporter.insert("c", "u1");
    bench.registry->leaveChat(1, "c");
    bench.state->mychats.insert("d");
    bench.state->chat_supporter.insert("d", "me");
    bench.registry->leaveChat(1, "d");
    EXPECT_TRUE(hooks.calls.isEmpty());
}

TEST_F(ChatInfoPage, AChatIdCannotAddParameters)
{
    bench.state->mychats.insert("a&admin=1");
    // In the id, & becomes %26 and = becomes %3D, so it stays one value. The chat has no
    // notification text, so nothing follows the id.
    bench.registry->activateChatInfoLink(1, "a&admin=1");
    // The opener hands the URL over in its normal encoded form.
    EXPECT_EQ(opened(), "https://crm.example/info?CHAT_HTTP_ID=a%26admin%3D1");
}

TEST_F(ChatInfoPage, OnlyWebAndMailLinksReachTheDesktop)
{
    bench.state->m_integrationSettings->chatInfoLink = "file:///etc/passwd";
    bench.registry->activateChatInfoLink(1, "c");
    bench.state->m_integrationSettings->chatInfoLink = "";
    bench.registry->activateChatInfoLink(1, "c");
    // Checked before the web link is set, so neither the file link nor the empty one may have
    // reached the hook.
    EXPECT_TRUE(hooks.calls.isEmpty());
    bench.state->m_integrationSettings->chatInfoLink = "https://crm.example/info";
    bench.registry->activateChatInfoLink(1, "c");
    // The https link arrives; the file link before it never did.
    EXPECT_EQ(opened(), "https://crm.example/info?CHAT_HTTP_ID=c&ticket=7");
}

}  // namespace
