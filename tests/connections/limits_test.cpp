// The protocol's counts and sizes past their limits: each row lowers one
// limit, fills the model up to it, and feeds one batch through the payload
// processing that goes one past it and then names the domain. The item past
// the limit is not stored, one notice shows, and the command after it still
// applies, so the connection stays usable.
#include "dispatch_fixture.h"

#include "model/tovani_limits.h"
#include "model/tovani_settings_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using connections_test::DispatchBench;
using KvoTovani::ConnectionState;
using KvoTovani::ProtocolLimits;

// Lowers the protocol's limits and checks what the model keeps, which window-side calls are
// recorded and what is sent back. A table of LimitCase rows drives one parameterised test, which
// sets the limits, builds a DispatchBench, fills its state, feeds the batch and then compares. The
// LimitsInForce tests cover the other side: items at the limit, bytes given back, and how often a
// notice shows. The limits are global to the process, so each test sets them before building its
// bench and puts the defaults back at the end.
struct LimitCase {
    const char* name;
    // Must be set in every row, like check, because the test calls both without testing them; an
    // empty std::function would throw.
    std::function<void(ProtocolLimits&)> lower;
    // Writes straight into the model, past the payload processing. The rows on the byte budget
    // leave it empty and feed their first item in the batch instead, so that item is counted the
    // same way as the one refused. May be empty.
    std::function<void(ConnectionState&)> fill;
    QStringList batch;
    std::function<void(const ConnectionState&)> check;
    // Everything the connection is expected to send, compared exactly, so the default also checks
    // that a refusal sends nothing.
    QStringList sent = {};
    // A window-side call the refused item must not make.
    const char* notCalled = "eventClientWaiting";
};

// One Latin-1 letter is one UTF-16 unit, so count is the exact length a limit sees. A second
// letter gives an equally long text that differs, so two names in one list are not duplicates and
// a replacement can be told from what it replaced.
QString units(qsizetype count, char letter = 'x')
{
    return QString(count, QLatin1Char(letter));
}

// count distinct words, each new to the index.
QString distinctWords(int count)
{
    // For count 3 this gives "w0 w1 w2"; no word repeats, so each one adds to the index.
    QStringList words;
    for (int n = 0; n < count; ++n)
        words << QStringLiteral("w%1").arg(n);
    return words.join(QLatin1Char(' '));
}

void lowerRecordUnits(ProtocolLimits& l)
{
    // Names, values and the id all count. "k1" with "nick" and 13 letters is 2 + 4 + 13 = 19, past
    // 16. A 10-letter id with "nick" and "Carl" is 18, though the fields alone are 8 and would
    // fit.
    l.recordUnits = 16;
}

// For rows whose refusal shows in the log and the notice alone.
void noStateCheck(const ConnectionState&) {}

// A byte budget that one record of 300 characters fits and that a second,
// short one passes: 804 bytes as the budget counts them (64 per string and
// two per unit) for "k1" -> {"nick": 300 units}.
void lowerStoredBytes(ProtocolLimits& l)
{
    // "k1" takes 64 + 4 = 68, "nick" 72 and the 300 units 664, together 804. A second record "k2"
    // -> {"nick": "Dora"} adds 68 + 72 + 72 = 212, which makes 1016 and passes 1000.
    l.storedBytes = 1000;
}

// Rows are filled by position, so one that names notCalled must also spell out sent, if only as
// {}. Where the batch first stores k1, notCalled is narrowed to k2, since the accepted client may
// rightly cause an eventClientWaiting of its own.
const LimitCase limitCases[] = {
    {"Clients",
     [](ProtocolLimits& l) { l.clients = 2; },
     [](ConnectionState& s) {
         // The model is at its limit of 2, so k3 and k4 are both refused, yet the test expects a
         // single notice for the pair.
         s.clients = {{"k1", {}}, {"k2", {}}};
     },
     {"!client-data", "k3", "nick", "Carl", "", "!client-data", "k4", "nick", "Dora", ""},
     [](const ConnectionState& s) {
         EXPECT_EQ(s.clients.keys(), QStringList({"k1", "k2"}));
     }},
    {"Supporters",
     [](ProtocolLimits& l) { l.users = 1; },
     [](ConnectionState& s) {
         s.users = {{"u1", {}}};
     },
     {"!domain-user", "u2", "nick", "Ann", ""},
     [](const ConnectionState& s) { EXPECT_EQ(s.users.keys(), QStringList({"u1"})); }},
    {"OwnChatsAreLeftOnTheServer",
     [](ProtocolLimits& l) { l.chats = 1; },
     {},
     {"!start-chat", "d", ""},
     [](const ConnectionState& s) { EXPECT_EQ(s.mychats, ConnectionState::TextSet({"c"})); },
     {"!leave-chat", "d"}},
    {"ChatsOfOneSupporter",
     [](ProtocolLimits& l) { l.chats = 2; },
     [](ConnectionState& s) {
         // The list is refused whole: c, d and e are three against a limit of 2, and not even the
         // first two are kept.
         s.users = {{"u1", {}}};
     },
     {"!domain-user-chats", "u1", "c", "d", "e", ""},
     [](const ConnectionState& s) { EXPECT_FALSE(s.user_chats.contains("u1")); }},
    {"CannedResponses",
     [](ProtocolLimits& l) { l.canned = 1; },
     [](ConnectionState& s) {
         s.canned.insert("r1", {{"text", "Hi"}});
     },
     {"!canned-data", "r2", "text", "Bye", ""},
     [](const ConnectionState& s) {
         EXPECT_EQ(s.canned.size(), 1);
         EXPECT_FALSE(s.canned.contains("r2"));
     }},
    {"CustomClientColumns",
     [](ProtocolLimits& l) { l.customColumns = 2; },
     [](ConnectionState& s) { s.m_account->name = "Ann"; },
     {"!domain-data", "nick", "Bob", "client_info::custom", "a:A;b:B;c:C", ""},
     [](const ConnectionState& s) {
         // One field past its limit drops the whole record: "Bob" would fit by itself, but it came
         // with three columns where 2 are allowed, so the name stays too.
         EXPECT_EQ(s.m_account->name, "Ann");
         EXPECT_EQ(s.m_integrationSettings->customClientInfo, "");
     }},
    {"ScheduleRules",
     [](ProtocolLimits& l) { l.scheduleRules = 2; },
     {},
     {"!domain-data", "schedule::rules", "1=08:00-09:00;2=08:00-09:00;3=08:00-09:00", ""},
     [](const ConnectionState& s) { EXPECT_TRUE(s.m_scheduleSettings->rules.empty()); }},
    {"ClientRecordUnits",
     lowerRecordUnits,
     {},
     {"!client-data", "k1", "nick", QString(13, QLatin1Char('x')), ""},
     [](const ConnectionState& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
    {"ClientUpdateUnits",
     lowerRecordUnits,
     [](ConnectionState& s) {
         // The update alone would just fit: "k1", "city" and "Reykjavik!" are 2 + 4 + 10 = 16. It
         // is refused because the stored "nick" and "Carl" add 8, so the limit holds for the
         // merged record.
         s.clients = {{"k1", {{"nick", "Carl"}}}};
     },
     {"!client-data-update", "k1", "city", "Reykjavik!"},
     [](const ConnectionState& s) {
         EXPECT_EQ(s.clients.value("k1"), (KvoTovani::LineMap{{"nick", "Carl"}}));
     }},
    {"CannedRecordUnits",
     lowerRecordUnits,
     {},
     {"!canned-data", "r1", "text", QString(13, QLatin1Char('x')), ""},
     [](const ConnectionState& s) { EXPECT_TRUE(s.canned.isEmpty()); }},
    {"ClientIdCountsInTheRecord",
     lowerRecordUnits,
     {},
     {"!client-data", units(10), "nick", "Carl", ""},
     [](const ConnectionState& s) { EXPECT_TRUE(s.clients.isEmpty()); }},
    {"BytesOfClients",
     lowerStoredBytes,
     {},
     {"!client-data", "k1", "nick", units(300), "", "!client-data", "k2", "nick", "Dora", ""},
     [](const ConnectionState& s) { EXPECT_EQ(s.clients.keys(), QStringList({"k1"})); },
     {},
     "eventClientWaiting(1,k2)"},
    {"BytesOfAClientsUpdate",
     lowerStoredBytes,
     {},
     {"!client-data", "k1", "nick", units(300), "", "!client-data-update", "k1", "city", units(100)},
     [](const ConnectionState& s) {
         // The refused field costs 72 + 264 = 336, and 804 + 336 = 1140 passes 1000. The client
         // keeps what it had before the update.
         EXPECT_EQ(s.clients.value("k1"), (KvoTovani::LineMap{{"nick", units(300)}}));
     },
     {},
     "eventClientWaiting(1,k2)"},
    {"BytesOfWaitingLists",
     lowerStoredBytes,
     {},
     {"!client-data", "k1", "nick", "Carl", "", "!waiting-for", "k1", units(300), units(300, 'y'), ""},
     [](const ConnectionState& s) {
         // Refusing the list must not take the client with it: k1 costs 212 bytes and stays, while
         // the two names at 664 each are dropped.
         EXPECT_EQ(s.clients.keys(), QStringList({"k1"}));
         EXPECT_TRUE(s.waiting_for.isEmpty());
     },
     {},
     "eventClientWaiting(1,k2)"},
    {"BytesOfSupporters",
     lowerStoredBytes,
     {},
     {"!domain-user", "u1", "nick", units(300), "", "!domain-user", "u2", "nick", "Ann", ""},
     [](const ConnectionState& s) { EXPECT_EQ(s.users.keys(), QStringList({"u1"})); }},
    {"BytesOfSupporterFilters",
     lowerStoredBytes,
     {},
     {"!domain-user", "u1", "nick", "Ann", "", "!domain-user-filters", "u1", units(300), units(300, 'y'), ""},
     [](const ConnectionState& s) { EXPECT_FALSE(s.user_filters.contains("u1")); }},
    {"BytesOfSupporterChats",
     lowerStoredBytes,
     {},
     {"!domain-user", "u1", "nick", "Ann", "", "!domain-user-chats", "u1", units(300), units(300, 'y'), ""},
     [](const ConnectionState& s) { EXPECT_FALSE(s.user_chats.contains("u1")); }},
    // A response counts twice: its record and the search's copy of its text.
    {"BytesOfCannedResponses",
     lowerStoredBytes,
     {},
     {"!canned-data", "r1", "text", units(150), "", "!canned-data", "r2", "text", "Bye", ""},
     [](const ConnectionState& s) {
         EXPECT_EQ(s.canned.size(), 1);
         EXPECT_TRUE(s.canned.contains("r1"));
     }},
    {"BytesOfClientsAndCannedTogether",
     lowerStoredBytes,
     {},
     {"!client-data", "k1", "nick", units(300), "", "!canned-data", "r1", "text", units(20), ""},
     [](const ConnectionState& s) {
         // Clients and responses draw on one budget. The response's record is 68 + 72 + 104 = 244
         // bytes, which would fit alone but not beside the client's 804.
         EXPECT_EQ(s.clients.keys(), QStringList({"k1"}));
         EXPECT_TRUE(s.canned.isEmpty());
     },
     {},
     "eventClientWaiting(1,k2)"},
    // Kept past the bound on its words, and found by reading its text.
    {"WordsOfCannedResponses",
     [](ProtocolLimits& l) {
         l.cannedIndexShare = 0;
         l.cannedIndexFloorBytes = 1500;
     },
     {},
     {"!canned-data", "r1", "text", "Hello there", "", "!canned-data", "r2", "text", distinctWords(300), ""},
     [](const ConnectionState& s) {
         // Unlike in the other rows, the item past the bound is stored here. Just its place in the
         // index is refused, which is why contains and isListed differ for r2, and the one notice
         // is still expected.
         EXPECT_TRUE(s.canned.isListed("r1"));
         EXPECT_TRUE(s.canned.contains("r2"));
         EXPECT_FALSE(s.canned.isListed("r2"));
     }},
    // Names that an event keeps count like a record.
    {"ChatNameOfAJoinQuestion",
     lowerRecordUnits,
     {},
     {"!would-like-to-join-chat", "u1", units(20)},
     noStateCheck,
     {},
     "eventWouldLikeToJoin"},
    {"ChatNameOfATransfer",
     lowerRecordUnits,
     {},
     {"!chat-transfer", units(20), "u1"},
     noStateCheck,
     {},
     "eventTransferChat"},
    {"SupporterOfAnInvitation",
     lowerRecordUnits,
     {},
     {"!chat-invitation", units(20), "d", ""},
     noStateCheck,
     {},
     "eventInvited"},
    {"ServerMessageId",
     lowerRecordUnits,
     {},
     {"!message", units(20), "Hello", ""},
     noStateCheck,
     {},
     "eventServerMessage"},
    {"ServerMessageLink",
     lowerRecordUnits,
     {},
     {"!message", "m1", "Hello", "https://example.org/" + units(20)},
     noStateCheck,
     {},
     "eventServerMessage"},
    {"StarterOfAChat",
     lowerRecordUnits,
     {},
     {"!start-chat", "d", units(20)},
     [](const ConnectionState& s) { EXPECT_EQ(s.mychats, ConnectionState::TextSet({"c"})); },
     {"!leave-chat", "d"},
     "eventStartChat"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LimitCase; without it a failing row would be printed as raw bytes.
void PrintTo(const LimitCase& row, std::ostream* out)
{
    *out << row.name;
}

class Limits : public ::testing::TestWithParam<LimitCase> {
protected:
    // Runs after the test body whether or not the row failed, and after the body's local bench is
    // gone, so a lowered limit cannot leak into the next test.
    ~Limits() override { KvoTovani::setProtocolLimits({}); }
};

TEST_P(Limits, PastTheLimitNothingIsStoredOneNoticeShowsAndTheConnectionGoesOn)
{
    const LimitCase& row = GetParam();
    ProtocolLimits limits;
    row.lower(limits);
    // Comes before the bench is built, so the connection lives under the lowered limits from its
    // start.
    KvoTovani::setProtocolLimits(limits);
    DispatchBench bench;
    if (row.fill)
        row.fill(*bench.state);

    QStringList batch = row.batch;
    // Sent in the same batch right behind the refused item, so it applies only if the processing
    // consumed exactly that item's lines and went on.
    batch << "!domain-name"
          << "after";
    bench.feed(batch);

    row.check(*bench.state);
    EXPECT_EQ(bench.state->domain_name, "after");
    // The pattern takes any kind of limit but only connection 1; the next check then allows one
    // notice even where a row has two items refused.
    const QStringList notices = bench.hooks.calls.filter(QRegularExpression("^limitReached\\(1,"));
    EXPECT_EQ(notices.size(), 1) << bench.hooks.calls.join(" | ").toStdString();
    // The filter matches part of a recorded call, so a bare event name excludes that event with
    // any arguments.
    EXPECT_EQ(bench.hooks.calls.filter(row.notCalled).size(), 0);
    EXPECT_EQ(bench.sent(), row.sent);
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, which binds the name of every new row.
INSTANTIATE_TEST_SUITE_P(Counts, Limits, ::testing::ValuesIn(limitCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LimitsInForce, AtTheLimitItemsAreStoredAndKnownOnesStillChange)
{
    ProtocolLimits limits;
    limits.clients = 2;
    limits.canned = 1;
    KvoTovani::setProtocolLimits(limits);
    DispatchBench bench;
    // Two clients and one response fill the limits exactly. The second records for k1 and r1
    // replace known items, so they must pass although no new item would.
    bench.feed({"!client-data", "k1", "nick", "Carl",  "", "!client-data", "k2", "nick", "Dora", "",
                "!client-data", "k1", "nick", "Carla", "", "!canned-data", "r1", "text", "Hi",   "",
                "!canned-data", "r1", "text", "Hey",   ""});
    EXPECT_EQ(bench.state->clientName("k1"), "Carla");
    EXPECT_EQ(bench.state->clientName("k2"), "Dora");
    EXPECT_EQ(bench.state->canned.value("r1").value("text"), "Hey");
    EXPECT_TRUE(bench.hooks.calls.filter("limitReached").isEmpty());
    KvoTovani::setProtocolLimits({});
}

TEST(LimitsInForce, BytesOfWhatLeavesOrIsReplacedAreFreed)
{
    ProtocolLimits limits;
    lowerStoredBytes(limits);
    KvoTovani::setProtocolLimits(limits);
    DispatchBench bench;
    // The second k1 fits only if the first one's 804 bytes are given back, as both would make
    // 1608. The waiting list adds 68 + 70 = 138, which gives 942, still within 1000. Each later
    // group needs the room that the one before it freed.
    bench.feed({"!client-data", "k1", "nick", units(300), "", "!client-data", "k1", "nick", units(300, 'y'), "",
                "!waiting-for", "k1", "Ann", "", "!client-gone", "k1",
                // 804 bytes again, then the same with filters and chats.
                "!domain-user", "u1", "nick", units(260), "", "!domain-user-filters", "u1", "f", "",
                "!domain-user-chats", "u1", "c", "", "!domain-user-gone", "u1",
                // 470 bytes each and the words of its search.
                "!canned-data", "r1", "text", units(150), "", "!canned-clear", "!canned-data", "r2", "text", units(150),
                "", "!canned-data", "r2", "", "!canned-data", "r3", "text", units(150), ""});
    EXPECT_TRUE(bench.state->clients.isEmpty());
    EXPECT_TRUE(bench.state->users.isEmpty());
    // r1 went with the clear and r2 with a record that has no fields, so both ways of removing a
    // response are covered before r3 is stored.
    EXPECT_EQ(bench.state->canned.records().keys(), QStringList({"r3"}));
    EXPECT_TRUE(bench.hooks.calls.filter("limitReached").isEmpty()) << bench.hooks.calls.join(" | ").toStdString();

    // A new login starts the count again.
    bench.feed({"!clear", "me", "", "", "", "!client-data", "k2", "nick", units(300), ""});
    // r3 was still held before the clear, and its text alone is 300 bytes, so the 804 bytes of k2
    // fit only if the login dropped that count.
    EXPECT_EQ(bench.state->clients.keys(), QStringList({"k2"}));
    EXPECT_TRUE(bench.hooks.calls.filter("limitReached").isEmpty());
    KvoTovani::setProtocolLimits({});
}

TEST(LimitsInForce, EachKindShowsItsOwnNoticeOnce)
{
    ProtocolLimits limits;
    limits.clients = 0;
    limits.users = 0;
    KvoTovani::setProtocolLimits(limits);
    DispatchBench bench;
    // With limits of 0 even the first item of a kind is refused. Clients and supporters alternate,
    // so a notice of one kind must not hide or repeat the other's.
    bench.feed(
        {"!client-data", "k1", "", "!domain-user", "u1", "", "!client-data", "k2", "", "!domain-user", "u2", ""});
    // A further refusal in a later batch shows that the notice is remembered beyond one batch:
    // five refusals in all, two notices.
    bench.feed({"!client-data", "k3", ""});
    EXPECT_EQ(bench.hooks.calls.filter("limitReached").size(), 2) << bench.hooks.calls.join(" | ").toStdString();
    EXPECT_TRUE(bench.state->clients.isEmpty());
    EXPECT_TRUE(bench.state->users.isEmpty());
    KvoTovani::setProtocolLimits({});
}

}  // namespace
