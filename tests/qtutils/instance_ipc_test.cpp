// The single-instance channel end to end: the listener and sendCommand
// against a Python peer written from the wire format, and against each other
// across threads; stale and live sockets, long paths, hostile and silent peers.
#include "core/qtutils_instanceipc.h"

#include "qt_child.h"
#include "qt_wait.h"
#include "support/qt_message_capture.h"
#include "support/scratch_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Drives QtUtils::InstanceIPC from both ends: a Python child plays sender or listener while the
// C++ side takes the other role, and one test has C++ on both ends. They meet at socketPath(),
// which follows XDG_RUNTIME_DIR, so the variable has to be set before a listener is built or a
// peer started. Children report their progress as lines of text, which the tests read to keep both
// sides in step. Commands reach a Received through the commandReceived signal, while refusals show
// as captured Qt warnings or as Delivery values.
const QString peer_script = QStringLiteral(TEST_SOURCE_DIR "/qtutils/instance_peer.py");

// The socket path is asked for at each call and not kept, so a peer started after the runtime
// folder changed still gets the current one.
QStringList peer_args(const QString& mode, const QStringList& rest = {})
{
    return QStringList{peer_script, mode, QString::fromUtf8(QtUtils::InstanceIPC::socketPath())} + rest;
}

// A Python sender; true when it reported its message sent.
bool python_send(const QString& mode, const QStringList& rest)
{
    qt_test::Child sender(qt_test::python3(), peer_args(mode, rest));
    return sender.line() == QLatin1String("sent") && sender.finish() == 0;
}

using Delivery = QtUtils::InstanceIPC::Delivery;

// sendCommand from a worker thread, so that a listener on this thread can
// answer while it waits.
Delivery send_from_thread(const QStringList& command)
{
    std::atomic<bool> done{false};
    // A plain variable is enough here: the worker writes it before it sets done, and it is read
    // after join().
    Delivery result = Delivery::NoInstance;
    std::thread worker([&] {
        result = QtUtils::InstanceIPC::sendCommand(command);
        done = true;
    });
    // Waiting on the flag first keeps this thread free to serve the listener; going straight to
    // join() would block it while the worker waits for an answer.
    qt_test::waitUntil([&] { return done.load(); });
    worker.join();
    return result;
}

// Each case meets on a socket of its own: a listener leaves its socket file
// behind for the next start to replace, and the cases share a process.
class InstanceIPC : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = qgetenv("XDG_RUNTIME_DIR");
        // Has to come before a test builds its listener or peer, since both take their path from
        // this variable.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_dir.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_previous); }

private:
    test_support::scratch_dir m_dir{"ipc-runtime"};
    QByteArray m_previous;
};

// Collects what the listener hands on.
struct Received {
    explicit Received(QtUtils::InstanceIPC& listener)
    {
        // The lambda holds this, so a Received must stay where it was built, and the listener must
        // emit nothing after it is gone. The tests declare it after the listener and let no event
        // loop run between the two destructors.
        QObject::connect(&listener, &QtUtils::InstanceIPC::commandReceived,
                         [this](const QStringList& command) { commands.append(command); });
    }
    bool waitFor(int count)
    {
        // Returns as soon as enough commands are there, so more than count may have come; the
        // comparisons of the whole list afterwards catch a surplus.
        return qt_test::waitUntil([&] { return commands.size() >= count; });
    }
    QList<QStringList> commands;
};

// Chosen for the edges of the encoding: no strings at all, spaces and shell quoting characters
// that must pass untouched, letters outside ASCII, and a character that takes four bytes in UTF-8
// and two units in UTF-16.
const QList<QStringList> sample_commands = {
    {},
    {QStringLiteral("showGui")},
    {QStringLiteral("quit"), QStringLiteral("two words"), QStringLiteral("'\"$x")},
    {QStringLiteral("é€ü"), QString::fromUtf8("\xF0\x9F\x98\x80")},
};

TEST_F(InstanceIPC, PythonListenerGetsSentListsExactly)
{
    for (const QStringList& command : sample_commands) {
        SCOPED_TRACE(command.join(u'|').toStdString());
        // Each round starts a new peer on the same path, and bind() fails where a file already
        // exists.
        QFile::remove(QString::fromUtf8(QtUtils::InstanceIPC::socketPath()));
        qt_test::Child listener(qt_test::python3(), peer_args(QStringLiteral("listen")));
        // Until the peer has said this, a send could come before its socket exists and find no
        // instance.
        ASSERT_EQ(listener.line(), QLatin1String("ready"));
        EXPECT_EQ(QtUtils::InstanceIPC::sendCommand(command), Delivery::Delivered);
        const QJsonArray words = QJsonDocument::fromJson(listener.line().toUtf8()).array();
        EXPECT_EQ(words.toVariantList(), QVariant(command).toList());
        EXPECT_EQ(listener.line(), QLatin1String("exact"));
        EXPECT_EQ(listener.finish(), 0);
    }
}

TEST_F(InstanceIPC, PythonSenderArrives)
{
    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    QFileInfo socket(QString::fromUtf8(QtUtils::InstanceIPC::socketPath()));
    // Qt keeps owner, user, group and other in one hex digit each, so the mask 0x7777 takes in all
    // four. The expected value is 0x6600: read and write for the owner, who is also the current
    // user, and nothing for group or others.
    EXPECT_EQ(socket.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    Received received(listener);
    // Each sender has ended before the next starts, so the comparison below checks the order of
    // arrival too.
    for (const QStringList& command : sample_commands)
        ASSERT_TRUE(python_send(QStringLiteral("send"), command));
    ASSERT_TRUE(received.waitFor(int(sample_commands.size())));
    EXPECT_EQ(received.commands, sample_commands);
}

TEST_F(InstanceIPC, StaleSocketIsReplaced)
{
    const QByteArray path = QtUtils::InstanceIPC::socketPath();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed first because the copy below leaves out the terminating zero of the path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // bind() creates the socket file, and closing the descriptor does not remove it. What
        // stays is a path that nobody listens on, as a run that was killed leaves it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    Received received(listener);
    ASSERT_TRUE(python_send(QStringLiteral("send"), {QStringLiteral("showGui")}));
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.commands.first(), QStringList{QStringLiteral("showGui")});
}

TEST_F(InstanceIPC, FileThatIsNoSocketIsLeftAlone)
{
    const QString path = QString::fromUtf8(QtUtils::InstanceIPC::socketPath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    test_support::QtMessageCapture messages;
    EXPECT_EQ(QtUtils::instanceIPC(), nullptr);
    EXPECT_TRUE(messages.contains(QStringLiteral("IPC server failed to start:")));
    EXPECT_EQ(QtUtils::instanceIPC(), nullptr);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");
    // The path exists but no socket is behind it, which has to count as no instance and not as one
    // that fails to answer.
    EXPECT_EQ(QtUtils::InstanceIPC::sendCommand({QStringLiteral("showGui")}), Delivery::NoInstance);
}

// A socket address holds 107 bytes of path and the terminating zero; a
// longer path is refused on both sides, never cut to a name that another
// start could mistake for its own.
TEST_F(InstanceIPC, PathThatDoesNotFitIsRefusedUncut)
{
    const struct {
        qsizetype length;
        bool fits;
    } cases[] = {{107, true}, {108, false}, {200, false}};
    // Read once before the loop, so that the folder of one round is not built inside that of the
    // round before.
    const QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", runtime_dir); });
    // What socketPath() puts after the runtime folder, separator included.
    const QByteArray name = QtUtils::InstanceIPC::socketPath().mid(runtime_dir.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Pads the folder name until the whole path has the wanted length. With a runtime folder
        // of 30 bytes and a name of 20, a length of 107 gives 107 - 30 - 1 - 20 = 56 letters, and
        // 30 + 1 + 56 + 20 is 107 again.
        const QString folder =
            QString::fromUtf8(runtime_dir + '/' + QByteArray(c.length - runtime_dir.size() - 1 - name.size(), 'd'));
        ASSERT_TRUE(QDir().mkpath(folder));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        ASSERT_EQ(QtUtils::InstanceIPC::socketPath().size(), c.length);

        test_support::QtMessageCapture messages;
        QtUtils::InstanceIPC listener;
        EXPECT_EQ(listener.listening(), c.fits);
        if (c.fits) {
            Received received(listener);
            EXPECT_EQ(send_from_thread({QStringLiteral("showGui")}), Delivery::Delivered);
            ASSERT_TRUE(received.waitFor(1));
            EXPECT_EQ(received.commands, QList<QStringList>{{QStringLiteral("showGui")}});
        } else {
            EXPECT_TRUE(messages.contains(QStringLiteral("IPC server failed to start:")));
            EXPECT_EQ(QtUtils::InstanceIPC::sendCommand({QStringLiteral("showGui")}), Delivery::PathTooLong);
            // A path of 108 bytes cut by one would still lie in this folder, so a socket bound
            // under the shortened name would show here.
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        }
    }
}

TEST_F(InstanceIPC, MalformedMessagesWarnAndTheNextCommandWorks)
{
    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    Received received(listener);
    // The hex strings are a count, then a length in bytes before each string, all big-endian. In
    // "length past the end" one string claims 0x40 = 64 bytes and two follow; in "trailing bytes"
    // an empty list is complete after four bytes and a fifth remains. The 70000 of the last row is
    // above 64 KiB = 65536.
    const struct {
        const char* name;
        QString mode;
        QString data;
        bool handed_on;  // as the empty list
        const char* warning;
    } cases[] = {
        {"nothing", "raw", "", true, "is no string list"},
        {"count cut short", "raw", "0000", true, "is no string list"},
        {"huge count", "raw", "ffffffff", true, "is no string list"},
        {"length past the end", "raw", "00000001000000400061", true, "is no string list"},
        {"odd length", "raw", "00000001000000030061ff", true, "is no string list"},
        {"trailing bytes", "raw", "0000000000", true, "is no string list"},
        {"over 64 KiB", "big", "70000", false, "longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The listener and its collector live through all rounds, so what the round before
        // received has to go.
        received.commands.clear();
        test_support::QtMessageCapture messages;
        ASSERT_TRUE(python_send(c.mode, {c.data}));
        // Waiting for the warning makes sure the bad message has been dealt with before the good
        // one is sent, which fixes the order expected below.
        ASSERT_TRUE(qt_test::waitUntil([&] { return messages.contains(QString::fromLatin1(c.warning)); }));
        ASSERT_TRUE(python_send(QStringLiteral("send"), {QStringLiteral("showGui")}));
        // A malformed message that is handed on as the empty list counts as a command of its own,
        // so two are due then; the oversized one leaves just showGui.
        ASSERT_TRUE(received.waitFor(c.handed_on ? 2 : 1));
        QList<QStringList> expected;
        if (c.handed_on)
            expected.append(QStringList());
        expected.append({QStringLiteral("showGui")});
        EXPECT_EQ(received.commands, expected);
    }
}

TEST_F(InstanceIPC, SenderOfAnotherUserIsDroppedUnheard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    Received received(listener);
    // Let the other user reach the socket, so that only the listener's own
    // check can keep it out.
    const QByteArray path = QtUtils::InstanceIPC::socketPath();
    // Climbs from the socket's folder towards the temporary folder, which is itself left
    // unchanged, because another user needs search permission on each folder along the way.
    for (QDir dir = QFileInfo(QString::fromUtf8(path)).dir(); dir.path() != QDir::tempPath() && !dir.isRoot();
         dir.cdUp())
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // Connecting to a Unix socket on Linux needs write permission on its file.
    ASSERT_EQ(::chmod(path.constData(), 0666), 0);

    // The script is read here and passed as text with -c, since the other user may not be able to
    // read the source folder.
    QFile script(peer_script);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    test_support::QtMessageCapture messages;
    qt_test::Child other(QStringLiteral("setpriv"),
                         {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                          QStringLiteral("65534"), QStringLiteral("--clear-groups"), qt_test::python3(),
                          QStringLiteral("-c"), QString::fromUtf8(script.readAll()), QStringLiteral("send"),
                          QString::fromUtf8(path), QStringLiteral("quit")});
    EXPECT_EQ(other.line(), QLatin1String("sent"));
    EXPECT_EQ(other.finish(), 0);
    ASSERT_TRUE(qt_test::waitUntil([&] { return messages.contains(QStringLiteral("another user")); }));
    ASSERT_TRUE(python_send(QStringLiteral("send"), {QStringLiteral("showGui")}));
    ASSERT_TRUE(received.waitFor(1));
    // A refused quit that was handed on late would still turn up in this time.
    qt_test::runFor(100);
    EXPECT_EQ(received.commands, QList<QStringList>{{QStringLiteral("showGui")}});
}

TEST_F(InstanceIPC, SilentSenderIsDroppedWhileTheLoopRuns)
{
    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    Received received(listener);
    // The listener, the ticker and the test share this thread, so the ticks show that waiting for
    // a silent sender does not block it. More than 10 ticks of 50 ms mean that the loop ran for
    // over half a second before the sender was dropped.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    test_support::QtMessageCapture messages;
    qt_test::Child silent(qt_test::python3(), peer_args(QStringLiteral("silent")));
    ASSERT_EQ(silent.line(), QLatin1String("connected"));
    // The peer says this once the listener has closed the connection on it.
    EXPECT_EQ(silent.line(), QLatin1String("closed"));
    EXPECT_TRUE(messages.contains(QStringLiteral("no complete message")));
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(received.commands.isEmpty());
    ASSERT_TRUE(python_send(QStringLiteral("send"), {QStringLiteral("showGui")}));
    EXPECT_TRUE(received.waitFor(1));
}

TEST_F(InstanceIPC, ListenerThatHangsUpFailsTheSendAndTheNextStartListens)
{
    qt_test::Child hangup(qt_test::python3(), peer_args(QStringLiteral("hangup")));
    ASSERT_EQ(hangup.line(), QLatin1String("ready"));
    EXPECT_EQ(QtUtils::InstanceIPC::sendCommand({QStringLiteral("showGui")}), Delivery::NotAnswering);
    // The peer has ended before the listener starts, so a socket file still at the path has no
    // process behind it and may be replaced.
    EXPECT_EQ(hangup.finish(), 0);

    QtUtils::InstanceIPC listener;
    ASSERT_TRUE(listener.listening());
    Received received(listener);
    ASSERT_TRUE(python_send(QStringLiteral("send"), {QStringLiteral("showGui")}));
    EXPECT_TRUE(received.waitFor(1));
}

// A listener that takes connections but reads none is a running instance
// whose process is busy or stopped: a later start neither replaces its socket
// nor listens beside it.
TEST_F(InstanceIPC, ListenerThatDoesNotAnswerKeepsItsSocket)
{
    qt_test::Child stalled(qt_test::python3(), peer_args(QStringLiteral("stall")));
    ASSERT_EQ(stalled.line(), QLatin1String("ready"));
    const QByteArray path = QtUtils::InstanceIPC::socketPath();
    struct stat before {};
    ASSERT_EQ(::stat(path.constData(), &before), 0);

    EXPECT_EQ(QtUtils::InstanceIPC::sendCommand({QStringLiteral("showGui")}), Delivery::NotAnswering);
    test_support::QtMessageCapture messages;
    QtUtils::InstanceIPC listener;
    EXPECT_FALSE(listener.listening());
    EXPECT_TRUE(messages.contains(QStringLiteral("IPC server failed to start:")));
    struct stat after {};
    ASSERT_EQ(::stat(path.constData(), &after), 0);
    // A socket removed and bound anew would be another file, normally with another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(InstanceIPC, SendWithoutListenerFindsNoInstance)
{
    // The runtime folder is new for each test, so not even a stale socket file is there.
    EXPECT_EQ(QtUtils::InstanceIPC::sendCommand({QStringLiteral("showGui")}), Delivery::NoInstance);
}

}  // namespace
