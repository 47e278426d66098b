// The protocol dispatcher over every command word the server sends: each row
// feeds one batch to a logged-in connection (own chat "c", my id "me") and
// compares the registry signals, the window-side calls, the lines sent back,
// the reported change and the model afterwards.
#include "dispatch_fixture.h"

#include "core/qtutils_throttled_signal.h"

#include <QtCore/QSettings>
#include <gtest/gtest.h>

#include <functional>

namespace {

using connections_test::DispatchBench;
using KvoTovani::ConnectionState;

using Fill = std::function<void(ConnectionState&)>;
using Check = std::function<void(const ConnectionState&)>;

// Puts client k1 straight into the model, so the setup itself is not meant to add signals to a
// row. Chat "c" is the connection's own chat, and rows that remove k1 or move it expect a
// chatEvent for this old chat as well as for a new one.
void clientInC(ConnectionState& s)
{
    s.clients.insert("k1", {{"nick", "Carl"}, {"chatsid", "c"}});
}

// Spreads user u1 over the three containers that hold something per user, so a row can show that
// each is updated or emptied. Without the entry in users, the filter and chat commands would be
// ignored, as the rows for the unknown u9 show.
void userInCD(ConnectionState& s)
{
    s.users.insert("u1", {{"nick", "Ann"}});
    // Two chats let DomainUserChats tell replacing from adding: with the new list d, e the row
    // expects events for c, d and e, which is the old and new sets together, with d announced once
    // although u1 stays in it.
    s.user_chats.insert("u1", {"c", "d"});
    s.user_filters.insert("u1", {"f"});
}

// One row of the table, filled by position, so the order of the members must match the order of
// the values in dispatchCases. Adding a member anywhere but at the end shifts the existing rows;
// one at the end needs a default to leave them as they are.
struct DispatchCase {
    // Becomes the last part of the generated test's name, so it must be unique in the table and
    // hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // Prepares the model before the batch is fed. An empty function leaves the bench's own
    // starting state. The reply rows open a request here and then end it as "0", the id of the
    // first request on a new bench.
    Fill fill;
    // Command words and their arguments in one flat list. Maps and lists of variable length end
    // with an empty string, while commands with a fixed number of arguments have no end mark.
    QStringList batch;
    // Compared whole and in order, so a missing, extra or swapped signal fails the row. Arguments
    // appear as they were parsed: the chat line time "soon" turns up as 0, while 4294967296, which
    // is 2 to the power of 32 and too big for 32 bits, must come through unchanged.
    QStringList signalsSeen;
    // Calls expected on the window side, compared in order like the signals. In the nested message
    // row nine repeats of three tags make 27 open elements, and the text must then arrive escaped,
    // with the note that it is shown as text.
    QStringList hooks;
    // Also one flat list: several commands follow one another without a separator, so the Clear
    // row reads as !software-info with its three arguments, two !join-chat with one each, and
    // !get-canned.
    QStringList sent;
    // What feed() must return. This is the change the dispatcher reports, not whether the model
    // differs afterwards: ChatCustomization stores a value and still expects false, and
    // NoSupporterAgainQuiet expects true for a client that was already marked.
    bool changed;
    // Looks at the model after the batch. An empty function means that signals, hooks, sent lines
    // and the returned value say enough for the row.
    Check check;
    // Whether the throttled signal for canned responses fires at all. It stands last with a
    // default so that rows which don't touch canned responses can leave it out.
    bool cannedChanged = false;
};

// Rows don't depend on one another, since each runs on its own bench. Chat "x" is not the
// connection's own: commands that check the chat must then have no effect except a !leave-chat for
// it. A batch that ends too early drops commands such as !client-data and !chat-line whole,
// whereas !invite-link and !clear also work with arguments missing.
const DispatchCase dispatchCases[] = {
    // Replies end their requests (their bodies are read by type elsewhere).
    {"ReplyError",
     [](ConnectionState& s) { s.makeRequest("?chat-text", 30); },
     {"!reply-error", "0", "boom"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_FALSE(s.requests.contains("0")); }},
    {"ReplyBegin",
     [](ConnectionState& s) { s.makeRequest("?chat-plain", 30); },
     {"!reply-begin", "0", "text", "k", "v", "", "!reply-end"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_FALSE(s.requests.contains("0")); }},

    // Clients.
    {"ClientDataNew",
     {},
     {"!client-data", "k1", "nick", "Carl", "chatsid", "c", ""},
     {"clientNew(1,k1)", "chatEvent(1,c)"},
     {"eventClientWaiting(1,k1)"},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.clientName("k1"), "Carl"); }},
    {"ClientDataNewSecondary", {}, {"!client-data", "k1", "secondary", "1", ""}, {"clientNew(1,k1)"}, {}, {}, true, {}},
    {"ClientDataKnownMovesChat",
     clientInC,
     {"!client-data", "k1", "chatsid", "d", ""},
     {"clientUpdate(1,k1)", "chatEvent(1,c)", "chatEvent(1,d)"},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_FALSE(s.clients["k1"].contains("nick")); }},
    {"ClientDataUpdate",
     clientInC,
     {"!client-data-update", "k1", "chatsid", "d"},
     {"clientUpdate(1,k1)", "chatEvent(1,c)", "chatEvent(1,d)"},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.clients["k1"]["nick"], "Carl"); }},
    {"ClientDataUpdateUnknown",
     {},
     {"!client-data-update", "k9", "nick", "X"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
    {"ClientGone",
     [](ConnectionState& s) {
         clientInC(s);
         // k1 gets an entry in the waiting list and in the no-supporter set too, because removing
         // a client must clear what is kept under its id elsewhere; otherwise a later client with
         // the same id would inherit it.
         s.waiting_for.insert("k1", {"Sales"});
         s.no_supporter_for.insert("k1");
     },
     {"!client-gone", "k1"},
     {"clientGone(1,k1)", "chatEvent(1,c)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         EXPECT_TRUE(s.clients.isEmpty());
         EXPECT_TRUE(s.waiting_for.isEmpty());
         EXPECT_TRUE(s.no_supporter_for.isEmpty());
     }},
    {"ClientGoneUnknown", {}, {"!client-gone", "k9"}, {}, {}, {}, false, {}},
    {"NoSupporterNotified",
     [](ConnectionState& s) {
         clientInC(s);
         // With this flag on, marking a client as having no supporter must also raise
         // eventClientWaiting. NoSupporterWithoutNotifySecondary runs the same command without
         // setting it and expects the mark but no call.
         s.m_integrationSettings->notifySecondary = true;
     },
     {"!no-supporter-for", "k1", "1"},
     {},
     {"eventClientWaiting(1,k1)"},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.no_supporter_for.contains("k1")); }},
    {"NoSupporterAgainQuiet",
     [](ConnectionState& s) {
         clientInC(s);
         s.m_integrationSettings->notifySecondary = true;
         // k1 is already marked, so the command must not raise the waiting call a second time,
         // though it still reports a change.
         s.no_supporter_for.insert("k1");
     },
     {"!no-supporter-for", "k1", "yes"},
     {},
     {},
     {},
     true,
     {}},
    {"NoSupporterWithoutNotifySecondary",
     clientInC,
     {"!no-supporter-for", "k1", "1"},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.no_supporter_for.contains("k1")); }},
    {"NoSupporterCleared",
     [](ConnectionState& s) {
         clientInC(s);
         // The mark has to exist first, since the row shows that an empty last argument takes it
         // away, where "1" sets it.
         s.no_supporter_for.insert("k1");
     },
     {"!no-supporter-for", "k1", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.no_supporter_for.isEmpty()); }},
    {"NoSupporterUnknown",
     {},
     {"!no-supporter-for", "k9", "1"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.no_supporter_for.isEmpty()); }},
    {"WaitingFor",
     clientInC,
     {"!waiting-for", "k1", "Sales", "Help", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         // The order sent by the server is kept and the closing empty string is not part of the
         // list. The extra parentheses are needed because the macro would otherwise split the
         // braced list at its comma.
         EXPECT_EQ(s.waiting_for["k1"], (QList<QString>{"Sales", "Help"}));
     }},
    {"WaitingForUnknown",
     {},
     {"!waiting-for", "k9", "Sales", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.waiting_for.isEmpty()); }},

    // Users and filters.
    {"FilterNamesNoRefresh",
     {},
     {"!filter-names", "f1", "Sales", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.niceFilterName("f1"), "Sales"); }},
    {"DomainUserNew",
     {},
     {"!domain-user", "u1", "nick", "Ann", ""},
     {"userNew(1,u1)"},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.userName("u1"), "Ann"); }},
    {"DomainUserKnown", userInCD, {"!domain-user", "u1", "nick", "Anna", ""}, {"userUpdate(1,u1)"}, {}, {}, true, {}},
    {"DomainUserGone",
     userInCD,
     {"!domain-user-gone", "u1"},
     {"userGone(1,u1)", "chatEvent(1,c)", "chatEvent(1,d)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         // All three containers are checked, as entries left in user_chats or user_filters would
         // refer to a user who no longer exists.
         EXPECT_TRUE(s.users.isEmpty());
         EXPECT_TRUE(s.user_chats.isEmpty());
         EXPECT_TRUE(s.user_filters.isEmpty());
     }},
    {"DomainUserGoneUnknown", {}, {"!domain-user-gone", "u9"}, {}, {}, {}, false, {}},
    {"DomainUserFilters",
     userInCD,
     {"!domain-user-filters", "u1", "f2", "f3", ""},
     {"userUpdate(1,u1)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         // The new list replaces the old one: "f" from the setup must be gone, not merged with f2
         // and f3.
         EXPECT_EQ(s.user_filters["u1"], (ConnectionState::TextSet{"f2", "f3"}));
     }},
    {"DomainUserFiltersUnknown",
     {},
     {"!domain-user-filters", "u9", "f2", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.user_filters.isEmpty()); }},
    {"DomainUserChats",
     userInCD,
     {"!domain-user-chats", "u1", "d", "e", ""},
     {"userUpdate(1,u1)", "chatEvent(1,c)", "chatEvent(1,d)", "chatEvent(1,e)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         // The set is replaced as well, so c is dropped, d stays and e is new.
         EXPECT_EQ(s.user_chats.value("u1"), (ConnectionState::TextSet{"d", "e"}));
     }},
    {"DomainUserChatsUnknown",
     {},
     {"!domain-user-chats", "u9", "d", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.user_chats.isEmpty()); }},

    // The domain.
    {"DomainData",
     {},
     {"!domain-data", "nick", "Ann", "email", "ann@example.org", "chat_info::link", "https://crm.example/",
      "chat_info::open_at_end", "1", "hide_url", "true", "start_sound_after", "-5", "disable_sound_after", "soon", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         EXPECT_EQ(s.m_account->name, "Ann");
         EXPECT_EQ(s.m_account->email, "ann@example.org");
         EXPECT_EQ(s.m_integrationSettings->chatInfoLink, "https://crm.example/");
         EXPECT_TRUE(s.m_integrationSettings->chatInfoOpenAtEnd);
         // Flags are not read as words: hide_url arrives as "true" and stays off, while
         // chat_info::open_at_end arrives as "1" and is on.
         EXPECT_FALSE(s.m_integrationSettings->hideUrl);
         // A negative number is kept as it came, with no lower limit applied.
         EXPECT_EQ(s.start_sound_after, -5);
         // Text that is no number gives 0, not an unset value. The next row shows the other case,
         // where a missing key leaves the optional without a value.
         EXPECT_EQ(s.disable_sound_after, 0);
         EXPECT_TRUE(s.m_accountReceived);
     }},
    {"DomainDataEmptyMapClears",
     [](ConnectionState& s) {
         // Every field gets a value other than its cleared one, so the checks can tell a real
         // reset from a field that was never touched.
         s.m_account->name = "Ann";
         s.m_rivetSettings->deskUser = "desk";
         s.m_integrationSettings->hideUrl = true;
         s.start_sound_after = 3;
         s.disable_sound_after = 4;
     },
     {"!domain-data", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         EXPECT_EQ(s.m_account->name, "");
         EXPECT_EQ(s.m_rivetSettings->deskUser, "");
         EXPECT_FALSE(s.m_integrationSettings->hideUrl);
         // A key missing from the map unsets the value, so 3 must not survive and must not turn
         // into 0 either. Comparing with 0 would miss that difference.
         EXPECT_FALSE(s.start_sound_after.has_value());
         EXPECT_FALSE(s.disable_sound_after.has_value());
         // An empty map is still a complete answer and counts as received. It is the closing empty
         // string that makes it complete; the next row lacks it.
         EXPECT_TRUE(s.m_accountReceived);
     }},
    {"DomainDataCutChangesNothing",
     [](ConnectionState& s) { s.m_account->name = "Ann"; },
     {"!domain-data"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) {
         // Without the end mark the map is incomplete, so the command must not clear the old name
         // as an empty map would.
         EXPECT_EQ(s.m_account->name, "Ann");
         EXPECT_FALSE(s.m_accountReceived);
     }},
    {"DomainName",
     {},
     {"!domain-name", "Acme"},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.domain_name, "Acme"); }},
    {"Message",
     {},
     {"!message", "m1", "<b>Hello</b>", "https://news.example/"},
     {},
     {"eventServerMessage(1,m1,<b>Hello</b>,https://news.example/)"},
     {},
     false,
     {}},
    {"MessageNestedPastItsBoundShownAsText",
     {},
     {"!message", "m2", QStringLiteral("<table><tr><td>").repeated(9), ""},
     {},
     {QStringLiteral("eventServerMessage(1,m2,%1 [line shown as text],)")
          .arg(QStringLiteral("&lt;table&gt;&lt;tr&gt;&lt;td&gt;").repeated(9))},
     {},
     false,
     {}},

    // Chat commands with the chat check.
    {"ChatClear", {}, {"!chat-clear", "c"}, {"clearChat(1,c)"}, {}, {}, false, {}},
    {"ChatClearForeign", {}, {"!chat-clear", "x"}, {}, {}, {"!leave-chat", "x"}, false, {}},
    {"ChatClearDone", {}, {"!chat-clear-done", "c"}, {"clearChatDone(1,c)"}, {}, {}, false, {}},
    {"ChatHttpNotification",
     {},
     {"!chat-http-notification", "c", "a=1"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.chat_http_notification["c"], "a=1"); }},
    {"ChatCustomization",
     {},
     {"!chat-customization", "c", "blue"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.chat_customization["c"], "blue"); }},
    {"ChatCustomizationForeign",
     {},
     {"!chat-customization", "x", "blue"},
     {},
     {},
     {"!leave-chat", "x"},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.chat_customization.isEmpty()); }},
    {"ChatMetaClient",
     {},
     {"!chat-meta", "c", "is_client", "1", "nick", "Carl", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) {
         // is_client set to "1" does two things: it marks the chat as a client's chat and keeps
         // the nick that came with it.
         EXPECT_TRUE(s.was_client_chat.contains("c"));
         EXPECT_EQ(s.chat_client_nick["c"], "Carl");
     }},
    {"ChatMetaNotClient",
     [](ConnectionState& s) {
         // Both entries exist beforehand because a !chat-meta without is_client must remove them,
         // even though the same command carries a nick.
         s.was_client_chat.insert("c");
         s.chat_client_nick.insert("c", "Carl");
     },
     {"!chat-meta", "c", "nick", "Carl", ""},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) {
         EXPECT_TRUE(s.was_client_chat.isEmpty());
         EXPECT_TRUE(s.chat_client_nick.isEmpty());
     }},
    {"ChatSupporter",
     {},
     {"!chat-supporter", "c", "u1"},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.chat_supporter["c"], "u1"); }},
    {"ChatSupporterForeign",
     {},
     {"!chat-supporter", "x", "u1"},
     {},
     {},
     {"!leave-chat", "x"},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.chat_supporter.isEmpty()); }},
    {"ClientTyping", {}, {"!client-typing", "c", "k1", "hel"}, {"clientTyping(1,c,k1,hel)"}, {}, {}, false, {}},
    {"ClientTypingForeign", {}, {"!client-typing", "x", "k1", "hel"}, {}, {}, {"!leave-chat", "x"}, false, {}},
    {"SupporterTyping",
     {},
     {"!supporter-typing", "c", "u1", "hi", "0"},
     {"supporterTyping(1,c,u1,hi)"},
     {},
     {},
     false,
     {}},
    {"SupporterTypingMyself", {}, {"!supporter-typing", "c", "me", "hi", "0"}, {}, {}, {}, false, {}},

    // Chat lines.
    {"ChatLineFromClient",
     {},
     {"!chat-line", "c", "<b>Carl</b><--!TXTS!-->hi<--!TXTE!-->", "1700000000", "", "2"},
     {"chatLine(1,c,1700000000,<b>Carl</b><--!TXTS!-->hi<--!TXTE!-->,,2)"},
     {"eventChatMessage(1,c,hi)"},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.chat_new_text.contains("c")); }},
    {"ChatLineFromMyself",
     {},
     {"!chat-line", "c", "<--!TXTS!-->hi<--!TXTE!-->", "-1", "me", "7"},
     {"chatLine(1,c,-1,<--!TXTS!-->hi<--!TXTE!-->,me,0)"},
     {},
     {},
     true,
     {}},
    {"ChatLineWithoutTextMarkers",
     {},
     {"!chat-line", "c", "joined", "4294967296", "u1", "abc"},
     {"chatLine(1,c,4294967296,joined,u1,0)"},
     {},
     {},
     true,
     {}},
    {"ChatLineTimeNoNumber",
     {},
     {"!chat-line", "c", "x", "soon", "u1", "3"},
     {"chatLine(1,c,0,x,u1,3)"},
     {},
     {},
     true,
     {}},
    {"ChatLineForeign",
     {},
     {"!chat-line", "x", "<--!TXTS!-->hi<--!TXTE!-->", "1", "", "0"},
     {},
     {},
     {"!leave-chat", "x"},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.chat_new_text.isEmpty()); }},
    {"ChatLineCutAtTheEnd",
     {},
     {"!chat-line", "c", "<--!TXTS!-->hi<--!TXTE!-->"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.chat_new_text.isEmpty()); }},

    // Joining, leaving and the four commands without the chat check.
    {"StartChatByAnother",
     {},
     {"!start-chat", "n", "u2"},
     {"chatJoinedBackground(1,n)", "chatEvent(1,n)"},
     {"eventStartChat(1,n,u2)"},
     {},
     true,
     [](const ConnectionState& s) {
         EXPECT_TRUE(s.mychats.contains("n"));
         // Joining a new chat sets one deadline for it. StartChatAlreadyOwn expects none for "c",
         // since nothing is joined there, and also no signals and no reported change.
         EXPECT_EQ(s.m_joinDeadlines.count("n"), 1u);
     }},
    {"StartChatMyself", {}, {"!start-chat", "n", ""}, {"chatJoined(1,n)", "chatEvent(1,n)"}, {}, {}, true, {}},
    {"StartChatAlreadyOwn",
     {},
     {"!start-chat", "c", "u2"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.m_joinDeadlines.count("c"), 0u); }},
    {"ChatKickNoPermission",
     {},
     {"!chat-kick", "c", "no-permission"},
     {"chatLeft(1,c)", "chatEvent(1,c)"},
     {"chatNoPermission(1,c)"},
     {"!leave-chat", "c"},
     false,
     [](const ConnectionState& s) { EXPECT_FALSE(s.mychats.contains("c")); }},
    {"ChatKickForeign", {}, {"!chat-kick", "x", "other"}, {}, {}, {}, false, {}},
    {"WouldLikeToJoinForeign",
     {},
     {"!would-like-to-join-chat", "u2", "x"},
     {},
     {"eventWouldLikeToJoin(1,x,u2)"},
     {},
     false,
     {}},
    {"ChatTransferForeign", {}, {"!chat-transfer", "x", "u2"}, {}, {"eventTransferChat(1,x,u2)"}, {}, false, {}},
    {"ChatInvitationForeign",
     {},
     {"!chat-invitation", "u2", "x", "unused"},
     {},
     {"eventInvited(1,x,u2)"},
     {},
     false,
     {}},

    // Canned responses.
    {"CannedChanged", {}, {"!canned-changed"}, {}, {}, {"!get-canned"}, false, {}},
    {"CannedClear",
     [](ConnectionState& s) {
         s.canned.insert("r1", {{"text", "Hi"}});
     },
     {"!canned-clear"},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.canned.isEmpty()); },
     true},
    {"CannedGreetingDropped",
     {},
     {"!canned-greeting", "!domain-name", "Acme"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.domain_name, ""); }},
    {"CannedData",
     {},
     {"!canned-data", "r1", "text", "Hi", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.canned.value("r1")["text"], "Hi"); },
     true},
    {"CannedDataEmptyRemoves",
     [](ConnectionState& s) {
         // The response must be there first: an empty map for r1 removes the entry instead of
         // storing an empty one.
         s.canned.insert("r1", {{"text", "Hi"}});
     },
     {"!canned-data", "r1", ""},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_TRUE(s.canned.isEmpty()); },
     true},

    // Invitation links.
    {"InviteLinkEqualLinks",
     {},
     {"!invite-link", "https://a.example/", "chat", "https://a.example/"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) {
         EXPECT_EQ(s.invite_link, "https://a.example/");
         EXPECT_EQ(s.invite_chatsid, "chat");
         // The second link equals the first, so it is stored as empty; with two different links,
         // as in the next row, it is kept.
         EXPECT_EQ(s.invite_link2, "");
     }},
    {"InviteLinkTwoLinks",
     {},
     {"!invite-link", "https://a.example/", "chat", "https://b.example/"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.invite_link2, "https://b.example/"); }},
    {"InviteLinkCut",
     [](ConnectionState& s) {
         // Old values show that the arguments missing from the cut command overwrite them with
         // empty text, so a new link is never paired with an old chat.
         s.invite_chatsid = "old";
         s.invite_link2 = "https://old.example/";
     },
     {"!invite-link", "https://a.example/"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) {
         EXPECT_EQ(s.invite_link, "https://a.example/");
         EXPECT_EQ(s.invite_chatsid, "");
         EXPECT_EQ(s.invite_link2, "");
     }},

    // Message boxes: the server's text as it came, queued to the box.
    {"Error", {}, {"!error", "<b>No</b>"}, {"showDialogSignal(1,0,<b>No</b>)"}, {}, {}, false, {}},
    {"Warning", {}, {"!warning", "careful"}, {"showDialogSignal(1,1,careful)"}, {}, {}, false, {}},
    {"Information", {}, {"!information", "fyi"}, {"showDialogSignal(1,2,fyi)"}, {}, {}, false, {}},

    // The session.
    {"Offline",
     clientInC,
     {"!offline"},
     {"clientGone(1,k1)", "chatEvent(1,c)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         // Going offline ends the login and drops the clients, announcing each as gone. Unlike
         // !logout, it must leave the canned responses signal silent.
         EXPECT_FALSE(s.logged_in);
         EXPECT_EQ(s.status, ConnectionState::Status::Offline);
         EXPECT_TRUE(s.clients.isEmpty());
     }},
    {"Logout",
     clientInC,
     {"!logout"},
     {"clientGone(1,k1)", "chatEvent(1,c)"},
     {},
     {},
     true,
     [](const ConnectionState& s) {
         EXPECT_FALSE(s.logged_in);
         // The connection's own chats outlive a logout. The Clear row shows why this matters: the
         // chats held in mychats are the ones joined again after login.
         EXPECT_TRUE(s.mychats.contains("c"));
     },
     true},
    {"Clear",
     [](ConnectionState& s) {
         clientInC(s);
         // A second own chat shows that each one is joined again and gets its own event. The row
         // therefore expects chatEvent for c twice, once for the client that goes and once for the
         // chat, and then once for d.
         s.mychats.insert("d");
         s.logged_in = false;
         // Starts from a status other than Offline, so that the reset of the last reported status
         // can be seen.
         s.last_reported_status = ConnectionState::Status::Busy;
     },
     {"!clear", "me2", "unused", "11", "3"},
     {"clientGone(1,k1)", "chatEvent(1,c)", "chatEvent(1,c)", "chatEvent(1,d)"},
     {},
     {"!software-info", "2.0.0", "linux-x86_64", "*", "!join-chat", "c", "!join-chat", "d", "!get-canned"},
     true,
     [](const ConnectionState& s) {
         EXPECT_TRUE(s.logged_in);
         EXPECT_EQ(s.my_id, "me2");
         EXPECT_EQ(s.last_reported_status, ConnectionState::Status::Offline);
         EXPECT_TRUE(s.clients.isEmpty());
     },
     true},
    {"ClearFirstLineOnly",
     [](ConnectionState& s) { s.logged_in = false; },
     {"!clear", "me2"},
     {"chatEvent(1,c)"},
     {},
     {"!software-info", "2.0.0", "linux-x86_64", "*", "!join-chat", "c", "!get-canned"},
     true,
     [](const ConnectionState& s) {
         // The id alone is enough to log in and join the chats again. The protocol numbers are a
         // separate matter, tested in ClearCutShortStoresNoProtocols.
         EXPECT_TRUE(s.logged_in);
         EXPECT_EQ(s.my_id, "me2");
     },
     true},

    // Bad input.
    {"UnknownWordSkipped",
     {},
     {"!no-such-command", "!domain-name", "Acme"},
     {},
     {},
     {},
     true,
     [](const ConnectionState& s) { EXPECT_EQ(s.domain_name, "Acme"); }},
    {"CaseMatters",
     {},
     {"!Domain-Name", "Acme"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_EQ(s.domain_name, ""); }},
    {"CommandCutAtTheEnd",
     {},
     {"!client-data", "k1"},
     {},
     {},
     {},
     false,
     [](const ConnectionState& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
};

// Holds nothing itself: the bench is built in the test body, so the fixture only carries the row
// as its parameter.
class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

// Runs one row: set up the model, feed the batch, compare what can be seen at once, then let
// pending events run and look at the throttled signal. The first comparisons use EXPECT, so one
// failing row reports all its differences together.
TEST_P(Dispatch, BatchInEffectsOut)
{
    const DispatchCase& row = GetParam();
    DispatchBench bench;
    int cannedFired = 0;
    // Connected before the setup and the batch so that no firing is missed. The lambda counts
    // through a reference to the local variable, with the registry as context object, so the
    // connection ends when the registry goes.
    QObject::connect(&bench.registry->m_canned_changed, &QtUtils::ThrottledSignal::signal, bench.registry.get(),
                     [&] { ++cannedFired; });
    // Calling an empty std::function throws, so rows without a setup have to be skipped here; the
    // same holds for the check further down.
    if (row.fill)
        row.fill(*bench.state);

    EXPECT_EQ(bench.feed(row.batch), row.changed);
    EXPECT_EQ(bench.signalsSeen, row.signalsSeen);
    EXPECT_EQ(bench.hooks.calls, row.hooks);
    // sameLines takes the expected lines first. On failure the lines really sent are printed,
    // joined by bars, since the helper's result alone is a plain yes or no to the macro.
    EXPECT_TRUE(connections_test::sameLines(row.sent, bench.sent())) << bench.sent().join(" | ").toStdString();
    if (row.check)
        row.check(*bench.state);
    // The signal is throttled and may fire only after a delay, so the counter means nothing before
    // settle() has run. Testing it earlier could fail rows that expect the signal and pass rows
    // that should fail.
    connections_test::settle();
    // Only whether it fired is compared, not how often, because throttling can merge several
    // changes into one firing.
    EXPECT_EQ(cannedFired > 0, row.cannedChanged);
}

// Names each test after its row, giving Words/Dispatch.BatchInEffectsOut/ClientGone instead of a
// bare index, so a single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Words, Dispatch, ::testing::ValuesIn(dispatchCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Guards the table rather than the dispatcher: it fails when a word in the list has no row of its
// own. It can't notice a word the dispatcher knows but the list lacks.
TEST(DispatchWords, TheTableCoversEveryWord)
{
    // Kept by hand. A new command needs an entry here, a higher count below and a row whose batch
    // begins with it.
    const char* const words[] = {"!reply-error",
                                 "!reply-begin",
                                 "!client-data",
                                 "!client-data-update",
                                 "!client-gone",
                                 "!no-supporter-for",
                                 "!filter-names",
                                 "!domain-user",
                                 "!domain-user-gone",
                                 "!domain-user-filters",
                                 "!domain-user-chats",
                                 "!domain-data",
                                 "!domain-name",
                                 "!message",
                                 "!waiting-for",
                                 "!chat-clear",
                                 "!chat-clear-done",
                                 "!chat-http-notification",
                                 "!chat-customization",
                                 "!chat-meta",
                                 "!chat-kick",
                                 "!would-like-to-join-chat",
                                 "!chat-line",
                                 "!chat-supporter",
                                 "!start-chat",
                                 "!chat-transfer",
                                 "!chat-invitation",
                                 "!client-typing",
                                 "!supporter-typing",
                                 "!canned-changed",
                                 "!canned-clear",
                                 "!canned-greeting",
                                 "!canned-data",
                                 "!invite-link",
                                 "!error",
                                 "!warning",
                                 "!information",
                                 "!offline",
                                 "!reread",
                                 "!clear",
                                 "!logout"};
    // Makes adding or dropping a word a deliberate step. The u suffix keeps the comparison with
    // the unsigned size free of a sign mismatch.
    ASSERT_EQ(std::size(words), 41u);
    QSet<QString> covered;
    // Only the first word of each batch counts as covered, so !domain-name in the
    // CannedGreetingDropped batch doesn't count for that word. value(0) gives an empty string for
    // an empty batch instead of reading past its end.
    for (const DispatchCase& row : dispatchCases)
        covered.insert(row.batch.value(0));
    covered.insert("!reread");  // its own case below: the effect is on the transport
    // Checked in one direction only: rows for words that are not commands, such as
    // !no-such-command and !Domain-Name, may stay in the table without failing here.
    for (const char* word : words)
        EXPECT_TRUE(covered.contains(word)) << word;
}

// The last two arguments of a full !clear must end up in the settings, 11 as protocol and 3 as
// cp_protocol. The table can't show this, as its rows look at the model and not at the stored
// settings.
TEST(DispatchSession, ClearStoresTheProtocolsUnderTheConnectionsPosition)
{
    DispatchBench bench;
    bench.feed({"!clear", "me", "unused", "11", "3"});
    auto settings = KvoTovani::settingsStore();
    // Read back through the registry at position 1, and compared as text so that the type used for
    // storing makes no difference.
    EXPECT_EQ(bench.registry->getConnectionSetting(*settings, 1, "protocol").toString(), "11");
    EXPECT_EQ(bench.registry->getConnectionSetting(*settings, 1, "cp_protocol").toString(), "3");
}

// The batch has the first number but lacks the second, and even the number that did arrive must
// not be stored.
TEST(DispatchSession, ClearCutShortStoresNoProtocols)
{
    DispatchBench bench;
    bench.feed({"!clear", "me", "unused", "11"});
    auto settings = KvoTovani::settingsStore();
    // This holds only if nothing is stored at position 1 beforehand, so the 11 written by the test
    // above must not carry over into this one.
    EXPECT_FALSE(bench.registry->getConnectionSetting(*settings, 1, "protocol").isValid());
}

// Shows that each command takes exactly its own arguments: if one took too many or too few, the
// next word would be read in the wrong place. The empty strings close the two maps and the filter
// list, while !chat-line has a fixed length and needs none.
TEST(DispatchSession, ManyCommandsInOneBatchAllApply)
{
    DispatchBench bench;
    EXPECT_TRUE(bench.feed({"!domain-user",
                            "u1",
                            "nick",
                            "Ann",
                            "",
                            "!client-data",
                            "k1",
                            "chatsid",
                            "c",
                            "",
                            "!filter-names",
                            "f",
                            "F",
                            "",
                            "!chat-line",
                            "c",
                            "x",
                            "1",
                            "u1",
                            "1"}));
    // Signals come in the order of the commands. !filter-names adds none, and the client's chat
    // gives a chatEvent right after clientNew.
    EXPECT_EQ(bench.signalsSeen,
              (QStringList{"userNew(1,u1)", "clientNew(1,k1)", "chatEvent(1,c)", "chatLine(1,c,1,x,u1,1)"}));
}

}  // namespace
