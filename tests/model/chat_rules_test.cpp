// The rules by which own chats are left on their own: company needed first
// for the "myself only" rule, a client chat without its client for the other.
#include "model/tovani_chat_rules.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_settings_records.h"
#include "view_fill.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using KvoTovani::ConnectionState;
using model_test::addClient;
using model_test::addUser;

// Runs chatsToLeave over a table of situations and checks both the chats it picks and the company
// it records in chat_had_others. A row's fill completes a state that already has my id and the own
// chats "c" and "quiet", and its two flags switch the closing rules. The call writes to the state
// it is given, so the marks are checked after it, while mychats must still hold "c".
struct RuleCase {
    const char* name;
    bool myselfOnly;
    bool noClient;
    std::function<void(ConnectionState&)> fill;  // own chat "c", my id "me"
    QList<QString> leave;
    bool hadOthers;  // "c" in chat_had_others afterwards
};

const RuleCase ruleCases[] = {
    {"AloneFromTheStartStays", true, true, [](ConnectionState&) {}, {}, false},
    {"CompanyGoneLeaves", true, false, [](ConnectionState& s) { s.chat_had_others.insert("c"); }, {"c"}, true},
    {"CompanyGoneStaysWithoutTheRule",
     false,
     false,
     [](ConnectionState& s) { s.chat_had_others.insert("c"); },
     {},
     true},
    {"ClientPresentMarksCompany", true, true, [](ConnectionState& s) { addClient(s, "k", "Carl", "c"); }, {}, true},
    {"OtherSupporterMarksCompany", true, false, [](ConnectionState& s) { addUser(s, "u1", "Ann", {"c"}); }, {}, true},
    {"MyselfListedIsNoCompany", true, false, [](ConnectionState& s) { addUser(s, "me", "Me", {"c"}); }, {}, false},
    {"ClientMovedAwayLeavesDespiteSupporters",
     false,
     true,
     [](ConnectionState& s) {
         // Ann is still in "c", so the "myself only" rule would have no ground here even if it
         // were on. Her presence is also what marks the company.
         s.was_client_chat.insert("c");
         addClient(s, "k", "Carl", "c2");
         addUser(s, "u1", "Ann", {"c"});
     },
     {"c"},
     true},
    {"ClientChatWithClientStays",
     false,
     true,
     [](ConnectionState& s) {
         s.was_client_chat.insert("c");
         addClient(s, "k", "Carl", "c");
     },
     {},
     true},
    {"BothRulesLeaveOnce",
     true,
     true,
     [](ConnectionState& s) {
         // Both rules pick "c" here, yet it may be listed only once.
         s.was_client_chat.insert("c");
         s.chat_had_others.insert("c");
     },
     {"c"},
     true},
};

class ChatRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ChatRules, ChatsToLeave)
{
    const RuleCase& row = GetParam();
    ConnectionState state{4, nullptr};
    state.my_id = "me";
    state.mychats.insert("c");
    // No row puts anybody in this chat, so a mark on it would mean that the company of "c" was
    // credited to another chat.
    state.mychats.insert("quiet");
    row.fill(state);
    KvoTovani::IntegrationSettings settings;
    settings.closeChatWhenMyselfOnly = row.myselfOnly;
    settings.closeChatWhenNoClient = row.noClient;
    // Must come before the checks of chat_had_others: in rows such as ClientPresentMarksCompany
    // this call is what sets the mark.
    EXPECT_EQ(KvoTovani::chatsToLeave(state, settings), row.leave);
    EXPECT_EQ(state.chat_had_others.contains("c"), row.hadOthers);
    EXPECT_FALSE(state.chat_had_others.contains("quiet"));
    // The rules only choose; leaving is the registry's.
    EXPECT_TRUE(state.mychats.contains("c"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChatRules, ::testing::ValuesIn(ruleCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
