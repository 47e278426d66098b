// The outgoing commands through the registry's slots: each row names a slot
// call, the chat it concerns and the lines it must send for an own chat, a
// chat that is not own, a missing connection.
#include "seam.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using connections_test::SeamConnection;
using KvoTovani::Connections;

// Checks outgoing commands by comparing the lines collected in seam->sent. CommandTable runs each
// row of commandCases against an own chat, a foreign chat and an id without a connection, and the
// row's flags say which of the two chats must stay silent. SendFile and JoinChat have fixtures of
// their own, as they also look at the connection's state, and JoinChat at signals. Each fixture
// clears the settings and builds a new registry, and a chat is made own by putting it into
// state->mychats.
struct CommandCase {
    const char* name;
    // The chat is an argument so that one row can run with both an own and a foreign chat; rows
    // whose command names no chat ignore it.
    std::function<void(Connections&, int id, const QString& chat)> call;
    QStringList ownLines;  // "CHAT" stands for the chat id
    // With both flags false the same lines are expected for either chat, apart from the chat id
    // itself.
    bool needsOwnChat;  // a chat that is not own sends nothing
    bool needsForeignChat;  // an own chat sends nothing
};

// Only a line that is CHAT as a whole is replaced, and empty lines are kept, since some commands
// send them as arguments.
QStringList withChat(const QStringList& lines, const QString& chat)
{
    QStringList out;
    for (const QString& line : lines)
        out << (line == QLatin1String("CHAT") ? chat : line);
    return out;
}

// The entry with the empty name must not be sent, so "lost" appears in no expected row; an empty
// name would look like the empty line expected after the pairs. QMap iterates in key order, which
// fixes a before b.
const QMap<QString, QString> parameters{{QStringLiteral("a"), QStringLiteral("1")},
                                        {QString(), QStringLiteral("lost")},
                                        {QStringLiteral("b"), QStringLiteral("two words")}};

// Typing, file and chat text commands need an own chat, taking, transferring and deleting work on
// either, and askForJoinPermission is sent only for a foreign one. An argument stays one entry
// even with a line break in it, as "hello\nthere" shows, and a bool becomes "1" or "0".
// rejoinChat_ sends !join-chat for an own chat, where joinChat without take sends nothing.
const CommandCase commandCases[] = {
    {"receiveFile",
     [](Connections& r, int id, const QString& c) { r.receiveFile(id, c); },
     {"!receive-file", "CHAT"},
     true,
     false},
    {"iAmTyping",
     [](Connections& r, int id, const QString& c) { r.iAmTyping(id, c, "hel", true); },
     {"!i-am-typing", "CHAT", "hel", "1"},
     true,
     false},
    {"iAmTypingStopped",
     [](Connections& r, int id, const QString& c) { r.iAmTyping(id, c, "", false); },
     {"!i-am-typing", "CHAT", "", "0"},
     true,
     false},
    {"takeChat",
     [](Connections& r, int id, const QString& c) { r.takeChat(id, c); },
     {"!take-chat", "CHAT"},
     false,
     false},
    {"transferChat",
     [](Connections& r, int id, const QString& c) { r.transferChat(id, c, "u2"); },
     {"!transfer-chat", "CHAT", "u2"},
     false,
     false},
    {"closeClient",
     [](Connections& r, int id, const QString&) { r.closeClient(id, "client1"); },
     {"!close-client", "client1"},
     false,
     false},
    {"deleteChat",
     [](Connections& r, int id, const QString& c) { r.deleteChat(id, c); },
     {"!delete-chat", "CHAT"},
     false,
     false},
    {"askForJoinPermission",
     [](Connections& r, int id, const QString& c) { r.askForJoinPermission(id, c); },
     {"!ask-for-join-permission", "CHAT"},
     false,
     true},
    {"deleteMessage",
     [](Connections& r, int id, const QString&) { r.deleteMessage(id, "m9"); },
     {"!delete-message", "m9"},
     false,
     false},
    {"startProgramLink",
     [](Connections& r, int id, const QString& c) { r.startProgramLink(id, c, parameters, "desk"); },
     {"!start-program-link", "CHAT", "a", "1", "b", "two words", "", "", "desk"},
     true,
     false},
    {"sendChatLine",
     [](Connections& r, int id, const QString& c) { r.sendChatLine(id, c, "hello\nthere"); },
     {"!chat-line", "CHAT", "hello\nthere"},
     true,
     false},
    {"sendChatComment",
     [](Connections& r, int id, const QString& c) { r.sendChatComment(id, c, "note"); },
     {"!chat-comment", "CHAT", "note"},
     true,
     false},
    {"startChatWithUser",
     [](Connections& r, int id, const QString&) { r.startChatWithUser(id, "u5"); },
     {"!start-chat-with-user", "u5"},
     false,
     false},
    {"inviteUserToChat",
     [](Connections& r, int id, const QString& c) { r.inviteUserToChat(id, "u5", c); },
     {"!invite-user-to-chat", "u5", "CHAT"},
     false,
     false},
    {"updateCanned",
     [](Connections& r, int id, const QString&) { r.updateCanned(id, "c1", parameters); },
     {"!update-canned", "c1", "a", "1", "b", "two words", ""},
     false,
     false},
    {"removeCanned",
     [](Connections& r, int id, const QString&) { r.removeCanned(id, "c1"); },
     {"!remove-canned", "c1"},
     false,
     false},
    {"rejoinChat",
     [](Connections& r, int id, const QString& c) { r.rejoinChat_(id, c); },
     {"!join-chat", "CHAT"},
     true,
     false},
};

class CommandTable : public testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
        seam = std::make_unique<SeamConnection>(*registry, 3);
        // The only own chat; the name "foreign" in the test counts as not own simply because it is
        // not inserted here.
        seam->state->mychats.insert(QStringLiteral("own"));
    }

    std::unique_ptr<Connections> registry;
    // Declared after registry, so it is destroyed first; it was built on that registry.
    std::unique_ptr<SeamConnection> seam;
};

TEST_P(CommandTable, SendsItsLinesForTheChatsItAccepts)
{
    const CommandCase& row = GetParam();
    row.call(*registry, seam->id, QStringLiteral("own"));
    // Copied, because the same list is cleared and filled again by the next call.
    const QStringList own = *seam->sent;
    seam->sent->clear();
    row.call(*registry, seam->id, QStringLiteral("foreign"));
    const QStringList foreign = *seam->sent;
    seam->sent->clear();
    // No connection was made under id + 1. The own chat's name is used, so that only the missing
    // connection can be the reason for silence.
    row.call(*registry, seam->id + 1, QStringLiteral("own"));

    // For askForJoinPermission, needsForeignChat makes this expect an empty list, while the next
    // check expects "!ask-for-join-permission" and "foreign".
    EXPECT_EQ(own, row.needsForeignChat ? QStringList() : withChat(row.ownLines, QStringLiteral("own")));
    EXPECT_EQ(foreign, row.needsOwnChat ? QStringList() : withChat(row.ownLines, QStringLiteral("foreign")));
    EXPECT_TRUE(seam->sent->isEmpty()) << "a missing connection sends nothing";
}

// The row's name becomes part of the test's name, so it must be unique in the table and free of
// blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Slots, CommandTable, testing::ValuesIn(commandCases),
                         [](const testing::TestParamInfo<CommandCase>& row) { return std::string(row.param.name); });

// Provides a real file of five bytes on disk with a blank in its name, so that a name cut at the
// blank would be noticed.
class SendFile : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
        seam = std::make_unique<SeamConnection>(*registry, 0);
        seam->state->mychats.insert(QStringLiteral("own"));
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // folder and file.
        ASSERT_TRUE(folder.isValid());
        path = folder.filePath(QStringLiteral("report one.txt"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes may still be buffered here; file closes when SetUp returns, which flushes them
        // before sendFile looks at the size.
        file.write("12345");
    }

    QTemporaryDir folder;
    QString path;
    std::unique_ptr<Connections> registry;
    std::unique_ptr<SeamConnection> seam;
};

TEST_F(SendFile, OffersARegularFileOfAnOwnChatByNameAndSize)
{
    registry->sendFile(seam->id, QStringLiteral("own"), path);

    // Must be an ASSERT, as the lines below index into the list.
    ASSERT_EQ(seam->sent->size(), 5);
    EXPECT_EQ((*seam->sent)[0], QStringLiteral("!send-file"));
    EXPECT_EQ((*seam->sent)[1], QStringLiteral("own"));
    EXPECT_EQ((*seam->sent)[3], QStringLiteral("report one.txt"));
    EXPECT_EQ((*seam->sent)[4], QStringLiteral("5"));
    // The file id is not known beforehand, so it is taken from the sent lines and used as the key
    // under which the chat's offer must hold the full path. Only the bare file name goes out in
    // the name line.
    const QString fileId = (*seam->sent)[2];
    EXPECT_EQ(seam->state->m_offeredFiles.value(QStringLiteral("own")).value(fileId), path);
}

// A refused file must leave no offer behind either. The third call uses the valid file, so only
// the foreign chat can be the cause.
TEST_F(SendFile, SendsNothingForAFolderAMissingFileOrAForeignChat)
{
    registry->sendFile(seam->id, QStringLiteral("own"), folder.path());
    registry->sendFile(seam->id, QStringLiteral("own"), folder.filePath(QStringLiteral("missing")));
    registry->sendFile(seam->id, QStringLiteral("foreign"), path);

    EXPECT_TRUE(seam->sent->isEmpty());
    EXPECT_TRUE(seam->state->m_offeredFiles.isEmpty());
}

// Both join signals go into one list as text, so a test checks their order along with their
// number.
class JoinChat : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
        seam = std::make_unique<SeamConnection>(*registry, 0);
        QObject::connect(registry.get(), &Connections::chatJoined,
                         [this](int, const QString& chat) { events << QStringLiteral("joined ") + chat; });
        QObject::connect(registry.get(), &Connections::chatJoinedAlready,
                         [this](int, const QString& chat) { events << QStringLiteral("already ") + chat; });
    }

    // Declared before registry and so destroyed after it: the lambdas write here, and the list
    // must outlive the object whose signals call them.
    QStringList events;
    std::unique_ptr<Connections> registry;
    std::unique_ptr<SeamConnection> seam;
};

// With take set, joining and taking go out as one command, !join-take-chat. The chat is in mychats
// right after the call, with no answer fed in by the test.
TEST_F(JoinChat, ANewChatBecomesOwnAndIsJoinedOrTaken)
{
    registry->joinChat(seam->id, QStringLiteral("a"), false);
    registry->joinChat(seam->id, QStringLiteral("b"), true);

    EXPECT_EQ(*seam->sent, QStringList({"!join-chat", "a", "!join-take-chat", "b"}));
    EXPECT_TRUE(seam->state->mychats.contains(QStringLiteral("a")));
    EXPECT_TRUE(seam->state->mychats.contains(QStringLiteral("b")));
    EXPECT_EQ(events, QStringList({"joined a", "joined b"}));
    EXPECT_EQ(seam->state->m_joinDeadlines.count(QStringLiteral("a")), 1u);
}

TEST_F(JoinChat, AnOwnChatIsOnlyTakenWhenAsked)
{
    // Inserted directly and not through joinChat, so that sent and events are still empty when the
    // test starts.
    seam->state->mychats.insert(QStringLiteral("a"));

    registry->joinChat(seam->id, QStringLiteral("a"), false);
    EXPECT_TRUE(seam->sent->isEmpty());
    registry->joinChat(seam->id, QStringLiteral("a"), true);

    // An own chat is reported as already joined both times, but only the call with take set sends,
    // and then the plain !take-chat.
    EXPECT_EQ(*seam->sent, QStringList({"!take-chat", "a"}));
    EXPECT_EQ(events, QStringList({"already a", "already a"}));
}

// Both calls set take, the variant that sends even for an own chat, so the silence comes from the
// empty chat or the missing connection.
TEST_F(JoinChat, AnEmptyChatOrMissingConnectionDoesNothing)
{
    registry->joinChat(seam->id, QString(), true);
    registry->joinChat(seam->id + 1, QStringLiteral("a"), true);

    EXPECT_TRUE(seam->sent->isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

}  // namespace
