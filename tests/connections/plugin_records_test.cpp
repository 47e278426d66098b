// The plug-in interface on the seam: what a recording plug-in receives and
// when, how one plug-in's failure stays its own, and the records read back
// with the runtime's own packet pop.
#include "seam.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "model/tovani_plugin_records.h"
#include "model/tovani_plugins.h"
#include "support/hex.h"
#include "support/qt_message_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using KvoTovani::Connections;
using KvoTovani::HandleEventsForPlugins;
using KvoTovani::PluginHandle;

// Keeps every message; throws while `failing`.
class RecordingPlugin : public bruk::rpc_plugin_i {
public:
    struct Log {
        std::vector<netbuf> messages;
        bool failing = false;
    };

    // The log is shared with the test because the plug-in itself belongs to the handle given to
    // addPlugin; this way a test can switch `failing` and read the messages from outside.
    explicit RecordingPlugin(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    // The throw comes before the push, so a refused message leaves no trace in the log. An empty
    // log can therefore mean refusal as well as silence.
    void send(const netbuf& request,
              bruk::refc_obj<bruk::rpc_plugin_handle_reply_i, bruk::refc_obj_default_destroy>) override
    {
        if (m_log->failing)
            throw bruk::exception("plug-in refused");
        m_log->messages.push_back(request);
    }

private:
    std::shared_ptr<Log> m_log;
};

// Takes the message by value because the pop consumes what it reads: the caller's netbuf keeps its
// name, and the tests can list the same log several times.
std::string name(netbuf message)
{
    std::string command;
    xstd::packet_pop(message, command);
    return command;
}

std::vector<std::string> names(const std::vector<netbuf>& messages)
{
    std::vector<std::string> out;
    for (const netbuf& message : messages)
        out.push_back(name(message));
    return out;
}

class Plugins : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
        seam = std::make_unique<connections_test::SeamConnection>(*registry, 1);
        seam->connection->setSeamConnected(true);
        seam->state->logged_in = true;
        seam->state->my_id = QStringLiteral("me");
    }
    // Plug-ins are registered through free functions, not in this fixture, so without this call
    // those of one test would still be there in the next one of the same process. The registry and
    // the connection still exist here, as googletest destroys the fixture after TearDown.
    void TearDown() override { KvoTovani::shutdownPlugins(); }

    std::shared_ptr<RecordingPlugin::Log> add(const std::string& pluginName)
    {
        auto log = std::make_shared<RecordingPlugin::Log>();
        KvoTovani::addPlugin(pluginName, PluginHandle(new RecordingPlugin(log)));
        return log;
    }

    // The one message a plug-in got after "init", its name already popped.
    netbuf lastMessage(const RecordingPlugin::Log& log, const char* expected)
    {
        // An ASSERT macro cannot stand in a function that returns a value, so the empty log is
        // reported here and then handled by hand: back() on an empty vector would be undefined.
        EXPECT_FALSE(log.messages.empty());
        if (log.messages.empty())
            return {};
        netbuf message = log.messages.back();
        std::string command;
        xstd::packet_pop(message, command);
        EXPECT_EQ(command, expected);
        return message;
    }

    std::unique_ptr<Connections> registry;
    std::unique_ptr<connections_test::SeamConnection> seam;
};

TEST_F(Plugins, WithoutPluginsNothingIsConnectedOrLogged)
{
    test_support::QtMessageCapture capture;
    KvoTovani::loadPlugins();
    KvoTovani::initializePlugins(*registry);
    // Disconnecting reports whether anything was connected.
    EXPECT_FALSE(QObject::disconnect(registry.get(), &Connections::clientNew, nullptr, nullptr));
    EXPECT_FALSE(QObject::disconnect(registry.get(), &Connections::chatLine, nullptr, nullptr));
    EXPECT_FALSE(capture.contains(QStringLiteral("Starting plugin")));
    KvoTovani::shutdownPlugins();
}

TEST_F(Plugins, NothingBeforeInitThenInitFirstAndTheQueuedInOrder)
{
    // Added in the reverse of the order expected below: the log must say first, then second, so
    // the start order follows the names and not the calls to addPlugin.
    auto second = add("second");
    auto first = add("first");
    // This handler is called directly, without signals, before a plug-in has had "init". Its two
    // events are held back for both plug-ins and must come out after "init" in the order they were
    // made.
    HandleEventsForPlugins early(*registry);
    early.clientNew(1, QStringLiteral("v1"));
    early.chatEvent(1, QStringLiteral("c"));
    EXPECT_TRUE(first->messages.empty());
    EXPECT_TRUE(second->messages.empty());

    test_support::QtMessageCapture capture;
    KvoTovani::initializePlugins(*registry);
    const std::vector<std::string> expected{"init", "client_event", "chat_event"};
    EXPECT_EQ(names(first->messages), expected);
    EXPECT_EQ(names(second->messages), expected);
    EXPECT_EQ(capture.lines().filter(QStringLiteral("Starting plugin")),
              QStringList({QStringLiteral("Starting plugin first"), QStringLiteral("Starting plugin second")}));

    // From now on events reach the plug-ins through the event loop.
    emit registry->userNew(1, QStringLiteral("me"));
    EXPECT_EQ(first->messages.size(), 3U) << "nothing inside the emitting code";
    connections_test::settle();
    EXPECT_EQ(names(first->messages).back(), "user_event");
    EXPECT_EQ(names(second->messages).back(), "user_event");
}

TEST_F(Plugins, AFailingDeliveryEndsOnlyItself)
{
    // The names put the failing plug-in first, an empty handle second and the working one last, so
    // both troubles are met before "c" gets its turn.
    auto failing = add("a");
    KvoTovani::addPlugin("b-empty", PluginHandle());
    auto steady = add("c");
    HandleEventsForPlugins early(*registry);
    early.clientNew(1, QStringLiteral("v1"));
    early.clientGone(1, QStringLiteral("v1"));

    failing->failing = true;
    KvoTovani::initializePlugins(*registry);
    EXPECT_TRUE(failing->messages.empty()) << "the first failure ends the flushing, the queue is dropped";
    EXPECT_EQ(names(steady->messages), (std::vector<std::string>{"init", "client_event", "client_event"}));

    // The failing plug-in counts as started and gets what comes next.
    failing->failing = false;
    early.chatEvent(1, QStringLiteral("c"));
    // One message and no "init": neither the refused message nor the two queued client events are
    // tried again once the plug-in recovers. No settle is needed, since the handler is called
    // directly after the start.
    EXPECT_EQ(names(failing->messages), std::vector<std::string>{"chat_event"});
    EXPECT_EQ(names(steady->messages).back(), "chat_event");
}

TEST_F(Plugins, TheFixedBytesOfInitAndOfAField)
{
    auto log = add("p");
    KvoTovani::initializePlugins(*registry);
    ASSERT_EQ(log->messages.size(), 1U);
    // Comparing bytes catches a change made to push and pop together, which a round trip through
    // both would hide.
    EXPECT_EQ(test_support::hex(log->messages[0].to_string()), "696e69740401");

    std::string packet;
    bruk_packet_push(packet, KvoTovani::ConnectionInfo{{{1000, "7"}}});
    // The key 1000 is 0x03e8 and goes out low byte first as e803; the character 7 is 37 and comes
    // after its key.
    EXPECT_EQ(test_support::hex(packet), "e803023701010101");
}

TEST_F(Plugins, AVisitorEventReadsBackConnectionThenVisitor)
{
    auto log = add("p");
    seam->connection->description = QStringLiteral("Desk");
    // What the client's fields become: nick is key 0, rdns 11, chatsid 12, and the map key v1 goes
    // to 1000. custom_fields is split into a name and a value, giving Order=42, and shoe_size
    // appears nowhere in the expected record.
    seam->state->clients[QStringLiteral("v1")] = {
        {QStringLiteral("nick"), QStringLiteral("Ann")},
        {QStringLiteral("chatsid"), QStringLiteral("c")},
        {QStringLiteral("rdns"), QStringLiteral("host.example")},
        {QStringLiteral("custom_fields"), QStringLiteral("name=Order&value=42")},
        {QStringLiteral("shoe_size"), QStringLiteral("9")},
    };
    KvoTovani::initializePlugins(*registry);
    HandleEventsForPlugins handler(*registry);
    handler.clientUpdate(1, QStringLiteral("v1"));

    netbuf message = lastMessage(*log, "client_event");
    int event = -1;
    KvoTovani::ConnectionInfo connection;
    KvoTovani::ClientInfo client;
    xstd::packet_pop(message, event, connection, client);
    EXPECT_EQ(event, 1);
    EXPECT_EQ(connection.info, (KvoTovani::PluginFields{{0, "host"}, {1, "me"}, {2, "Desk"}, {1000, "1"}}));
    EXPECT_EQ(client.info, (KvoTovani::PluginFields{{0, "Ann"}, {11, "host.example"}, {12, "c"}, {1000, "v1"}}));
    EXPECT_EQ(client.customFields, (std::map<std::string, std::string>{{"Order", "42"}}));
    EXPECT_TRUE(message.to_string().empty());

    // Gone, and already missing from the model: the id and the connection.
    seam->state->clients.remove(QStringLiteral("v1"));
    handler.clientGone(1, QStringLiteral("v1"));
    message = lastMessage(*log, "client_event");
    xstd::packet_pop(message, event, connection, client);
    EXPECT_EQ(event, 2);
    EXPECT_EQ(connection.info.at(1000), "1");
    // The same `client` still held four fields from the update, so this also shows that a pop
    // replaces the map instead of adding to it.
    EXPECT_EQ(client.info, (KvoTovani::PluginFields{{1000, "v1"}}));
}

TEST_F(Plugins, AnOperatorsStatusIsThePlugInsNumbering)
{
    auto log = add("p");
    KvoTovani::initializePlugins(*registry);
    HandleEventsForPlugins handler(*registry);
    const struct {
        const char* word;  // null: no status in the record
        int status;
    } cases[] = {{"available", 0}, {"busy", 1}, {"invisible", 2}, {"offline", -1}, {"away", -1}, {nullptr, -1}};
    // Each round stores a whole new record for u2, so no status is left over from the round
    // before; the last one, with a null word, really has no status key. Words outside the first
    // three, "offline" among them, give -1.
    for (const auto& c : cases) {
        KvoTovani::ConnectionState::TextMap record{{QStringLiteral("nick"), QStringLiteral("Bob")},
                                                   {QStringLiteral("face"), QStringLiteral("bob.png")}};
        if (c.word)
            record[QStringLiteral("status")] = QString::fromLatin1(c.word);
        seam->state->users[QStringLiteral("u2")] = record;
        handler.userNew(1, QStringLiteral("u2"));
        netbuf message = lastMessage(*log, "user_event");
        int event = -1;
        KvoTovani::ConnectionInfo connection;
        KvoTovani::UserInfo user;
        xstd::packet_pop(message, event, connection, user);
        EXPECT_EQ(user.status, c.status) << (c.word ? c.word : "no status");
        EXPECT_EQ(user.info, (KvoTovani::PluginFields{{0, "Bob"}, {2, "bob.png"}, {1000, "u2"}}));
        EXPECT_FALSE(user.me);
    }

    // "me" equals my_id from SetUp, which turns `me` on. With no nick or face in the record the
    // keys 0 and 2 are absent, not empty, and 1001 appears, which u2 did not have.
    seam->state->users[QStringLiteral("me")] = {{QStringLiteral("status"), QStringLiteral("busy")}};
    seam->state->user_chats.insert(QStringLiteral("me"), {QStringLiteral("c"), QStringLiteral("d")});
    seam->state->user_filters[QStringLiteral("me")] = {QStringLiteral("sales")};
    handler.userUpdate(1, QStringLiteral("me"));
    netbuf message = lastMessage(*log, "user_event");
    int event = -1;
    KvoTovani::ConnectionInfo connection;
    KvoTovani::UserInfo user;
    xstd::packet_pop(message, event, connection, user);
    EXPECT_TRUE(user.me);
    EXPECT_EQ(user.info, (KvoTovani::PluginFields{{1000, "me"}, {1001, "1"}}));
    EXPECT_EQ(user.chats, (std::set<std::string>{"c", "d"}));
    EXPECT_EQ(user.filters, (std::set<std::string>{"sales"}));
}

TEST_F(Plugins, AChatIsAloneOnlyWithTheSupporterAloneAndSettled)
{
    auto log = add("p");
    KvoTovani::initializePlugins(*registry);
    HandleEventsForPlugins handler(*registry);
    auto& state = *seam->state;
    state.users[QStringLiteral("me")] = {{QStringLiteral("nick"), QStringLiteral("Me")}};
    state.users[QStringLiteral("u2")] = {{QStringLiteral("nick"), QStringLiteral("Bob")}};
    state.user_chats.insert(QStringLiteral("me"), {QStringLiteral("c")});

    const auto chatNow = [&] {
        handler.chatEvent(1, QStringLiteral("c"));
        netbuf message = lastMessage(*log, "chat_event");
        KvoTovani::ConnectionInfo connection;
        KvoTovani::ChatInfo chat;
        xstd::packet_pop(message, connection, chat);
        return chat;
    };

    // The starting point for the cases below: "me" is a member and no one else is there. The cases
    // undo their change before the next one, so a false `alone` has a single cause; the lost
    // connection comes last because nothing restores it.
    KvoTovani::ChatInfo chat = chatNow();
    EXPECT_TRUE(chat.member);
    EXPECT_TRUE(chat.alone);
    EXPECT_EQ(chat.info, (KvoTovani::PluginFields{{0, ""}, {1000, "c"}}));

    state.m_joinDeadlines[QStringLiteral("c")] = 1;
    EXPECT_FALSE(chatNow().alone) << "a join still being checked";
    state.m_joinDeadlines.clear();

    state.was_client_chat.insert(QStringLiteral("c"));
    EXPECT_EQ(chatNow().info.at(0), "1");
    state.was_client_chat.clear();

    state.user_chats.insert(QStringLiteral("u2"), {QStringLiteral("c")});
    chat = chatNow();
    EXPECT_FALSE(chat.alone);
    // "me" is in the chat as well but is not listed, so the set names the other operators.
    EXPECT_EQ(chat.operators, std::set<std::string>{"u2"});
    state.user_chats.remove(QStringLiteral("u2"));

    state.clients[QStringLiteral("v1")] = {{QStringLiteral("chatsid"), QStringLiteral("c")}};
    chat = chatNow();
    EXPECT_FALSE(chat.alone);
    EXPECT_EQ(chat.visitors, std::set<std::string>{"v1"});
    // A visitor now in the chat sets key 0 just as the was_client_chat entry did, although that
    // entry was cleared above.
    EXPECT_EQ(chat.info.at(0), "1");
    state.clients.clear();

    seam->connection->setSeamConnected(false);
    EXPECT_FALSE(chatNow().alone) << "not logged in";
}

TEST_F(Plugins, ChatLinesCarryTheirSenderByKindAndClearsNone)
{
    auto log = add("p");
    KvoTovani::initializePlugins(*registry);
    HandleEventsForPlugins handler(*registry);
    seam->state->clients[QStringLiteral("v1")] = {{QStringLiteral("nick"), QStringLiteral("Ann")},
                                                  {QStringLiteral("chatsid"), QStringLiteral("c")}};
    seam->state->users[QStringLiteral("u2")] = {{QStringLiteral("status"), QStringLiteral("busy")}};
    // The markers decide field 2: the text between CNS and CNE is "Hello there", while field 0
    // keeps the line whole, markers and sender name included.
    const QString html = QStringLiteral("<b>Ann:</b> <--!TXTS!--><--!CNS!-->Hello there<--!CNE!--><--!TXTE!-->");
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);

    // The kind decides how the sender's id is read: as a visitor for 0, as an operator for 1 and
    // 2. The message must be empty after the pop, so the sender's record has to be read to its
    // end.
    const auto lineOf = [&](int kind, const QString& sender) {
        handler.chatMessage(1, QStringLiteral("c"), time, html, sender, kind);
        netbuf message = lastMessage(*log, "message_event");
        KvoTovani::MessageInfo info;
        xstd::packet_pop(message, info);
        EXPECT_TRUE(message.to_string().empty());
        return info;
    };

    KvoTovani::MessageInfo visitor = lineOf(0, QStringLiteral("v1"));
    EXPECT_EQ(visitor.kind, 0);
    EXPECT_EQ(visitor.info, (KvoTovani::PluginFields{{0, html.toStdString()}, {1, "1700000000"}, {2, "Hello there"}}));
    EXPECT_EQ(visitor.chat.info.at(1000), "c");
    EXPECT_EQ(visitor.connection.info.at(1000), "1");
    ASSERT_TRUE(visitor.sender.holds<KvoTovani::ClientInfo>());
    EXPECT_EQ(visitor.sender.get<KvoTovani::ClientInfo>().info.at(0), "Ann");

    for (int kind : {1, 2}) {
        KvoTovani::MessageInfo user = lineOf(kind, QStringLiteral("u2"));
        ASSERT_TRUE(user.sender.holds<KvoTovani::UserInfo>()) << kind;
        EXPECT_EQ(user.sender.get<KvoTovani::UserInfo>().status, 1);
    }

    // Kind 3 has no sender: the record ends with the int 1 alone.
    handler.chatMessage(1, QStringLiteral("c"), time, html, QStringLiteral("v1"), 3);
    // Popped by hand, not as a MessageInfo, to see the tag itself. v1 is a known visitor, so the
    // missing sender comes from the kind and not from a failed lookup.
    netbuf message = lastMessage(*log, "message_event");
    int tag = 0;
    bruk_packet_pop(message, tag);
    EXPECT_EQ(tag, 1);

    // Both members have the same signature, so one loop can drive them. Clearing sends a
    // message_event as a line does, told apart by its negative kind.
    const struct {
        void (HandleEventsForPlugins::*clear)(int, QString);
        int kind;
    } clears[] = {{&HandleEventsForPlugins::clearChat, -2}, {&HandleEventsForPlugins::clearChatDone, -1}};
    for (const auto& c : clears) {
        (handler.*c.clear)(1, QStringLiteral("c"));
        netbuf cleared = lastMessage(*log, "message_event");
        KvoTovani::MessageInfo info;
        xstd::packet_pop(cleared, info);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_TRUE(info.info.empty());
        EXPECT_TRUE(info.sender.holds<bruk::svar_null>());
    }
}

TEST(PluginRecords, AnEmptySenderDoesNotPushAndAnUnknownTagDoesNotPop)
{
    KvoTovani::MessageInfo message;
    // A destroyed sender holds no value at all, which differs from svar_null: null is a value and
    // is sent as tag 1, while nothing at all has no tag to send.
    message.sender.destroy();
    std::string packet;
    EXPECT_THROW(bruk_packet_push(packet, message), bruk::exception);

    // Whatever the failed push left in `packet` does not matter, as the pop takes the int pushed
    // last.
    bruk_packet_push(packet, 4);
    KvoTovani::PluginSender sender;
    EXPECT_THROW(bruk_packet_pop(packet, sender), bruk::exception);
}

}  // namespace
