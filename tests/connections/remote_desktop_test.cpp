// The remote-desktop start against the chat peer: the peer serves a signed
// stand-in for the sibling program (a shell script that records its
// arguments, reports the code 424242 and runs until the test releases it);
// the arguments it gets, the "!start-program-link" it causes and the busy
// status while it runs; and the failure box when nothing can start.
#include "hooks.h"
#include "programs.h"

#include "core/qtutils_app.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using connections_test::LiveConnection;
using connections_test::waitFor;
using KvoTovani::Connections;
using Status = KvoTovani::ConnectionState::Status;

// The chat id of all tests in this file. It comes back as the first line of the link and inside
// the notification text, so the three must be changed together.
const QString chat = QStringLiteral("ch1");

// The desk and client fields are copied into the rivet settings of the connection, and custom goes
// into the chat's chat_customization. An empty custom is not inserted at all.
struct DeskCase {
    const char* name;
    QString deskUser;
    QString deskPassword;
    QString deskCommandLine;
    QString deskCustom;
    QString clientCommandLine;
    QString clientCustom;
    QString custom;
    // The program the download asks for.
    std::string program;
    // Its arguments before "--notification-file".
    std::vector<std::string> arguments;
    // The lines after "!start-program-link".
    std::vector<std::string> link;
};

// Put together from the chat id and the "src=web" that the test stores in chat_http_notification.
const std::string notification = "CHAT_HTTP_ID=ch1&src=web";

// The link holds the chat id, then pairs of name and value in alphabetical order of the names, two
// empty lines and "rivet". deskCommandLine is split with its quotes respected, so --mode gets "two
// words" as one argument, and it comes after the notification. In the last row the name in
// deskCustom picks the program to download. The entries in clientCustom win over the computed
// ones, except cmdline, which is joined: "--first", then "-v" from the settings, then the connect
// part with the code.
const DeskCase deskCases[] = {
    {"Plain",
     {},
     {},
     {},
     {},
     {},
     {},
     {},
     "Kvo Rivet Desk",
     {"--wait-for-exit", "--get-code", "--auto-close", "--add-title", "Chat", "--proxy-notification", notification},
     {"ch1", "addbase", " 424242", "cmdline", "--auto-close --connect \"424242\"", "name", "Kvo Rivet Client", "", "",
      "rivet"}},
    {"AccountAndQuotedCommandLine",
     QStringLiteral("sup port"),
     QStringLiteral("it's \"secret\""),
     QStringLiteral("--mode \"two words\" --quiet"),
     {},
     QStringLiteral("--fast"),
     {},
     QStringLiteral("visitor's pick"),
     "Kvo Rivet Desk",
     {"--wait-for-exit", "--get-code", "--auto-close", "--username", "sup port", "--password", "it's \"secret\"",
      "--add-title", "Chat", "--proxy-notification", notification, "--mode", "two words", "--quiet"},
     {"ch1", "addbase", " 424242", "cmdline", "--fast --auto-close --connect \"424242\"", "custom", "visitor's pick",
      "name", "Kvo Rivet Client", "", "", "rivet"}},
    {"PasswordWithoutUserIsNotPassed",
     {},
     QStringLiteral("alone"),
     {},
     {},
     {},
     {},
     {},
     "Kvo Rivet Desk",
     {"--wait-for-exit", "--get-code", "--auto-close", "--add-title", "Chat", "--proxy-notification", notification},
     {"ch1", "addbase", " 424242", "cmdline", "--auto-close --connect \"424242\"", "name", "Kvo Rivet Client", "", "",
      "rivet"}},
    {"ServerRulesKeepTheirEntries",
     QStringLiteral("u"),
     {},
     {},
     QStringLiteral("name=Other%20Desk&x=1"),
     QStringLiteral("-v"),
     QStringLiteral("name=Mine&cmdline=--first&addbase=%20kept&custom=theirs"),
     QStringLiteral("ours"),
     "Other Desk",
     {"--wait-for-exit", "--get-code", "--auto-close", "--username", "u", "--add-title", "Chat", "--proxy-notification",
      notification},
     {"ch1", "addbase", " kept", "cmdline", "--first -v --auto-close --connect \"424242\"", "custom", "theirs", "name",
      "Mine", "", "", "rivet"}},
};

// The peer's way of writing one value in an event line.
std::string peerWord(const std::string& text)
{
    // The characters in the second argument stay as they are besides the letters, digits and
    // "-._~" that Qt never encodes. Blanks, double quotes and percent signs are encoded: " 424242"
    // becomes "%20424242". The list must match the peer's own, or the searches in its output find
    // nothing.
    return QUrl::toPercentEncoding(QString::fromStdString(text), "/:*@,;=()[]?&$!+'").toStdString();
}

// Builds the text to look for in the peer's output. Arguments count from 1, so the plain row
// starts with "arg1=ch1 arg2=addbase arg3=%20424242". An empty line still takes a number, with
// nothing after the equals sign.
std::string linkEvent(const std::vector<std::string>& lines)
{
    std::string out = "command=!start-program-link";
    for (size_t i = 0; i < lines.size(); ++i)
        out += " arg" + std::to_string(i + 1) + "=" + peerWord(lines[i]);
    return out;
}

// Quoted for the stand-in's shell script.
std::string shellWord(const std::string& text)
{
    std::string out = "'";
    // Inside single quotes the shell has no escape, so a quote has to close the string, add an
    // escaped quote and open it again: it's becomes 'it'\''s'.
    for (const char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The stand-in for the sibling program: records its arguments, reports the
// code through the notification file it was given (the last argument) and
// keeps that file open until `release` exists (at most 30 s).
std::string standIn(const std::string& arguments, const std::string& release)
{
    // The arguments are written to a ".part" file and then renamed, so the test, which waits for
    // the final name, never reads half a list. Each one ends with a zero byte, which no argument
    // can contain. The empty loop over "last" leaves the last argument in that variable.
    // Descriptor 3 stays open across the wait, which takes up to 300 rounds of 0.1 s.
    return "#!/bin/sh\n"
           "printf '%s\\0' \"$@\" > " +
        shellWord(arguments + ".part") + " && mv " + shellWord(arguments + ".part") + " " + shellWord(arguments) +
        "\n"
        "for last; do :; done\n"
        "exec 3>\"$last\"\n"
        "printf '1 424242\\n' >&3\n"
        "i=0\n"
        "while [ ! -e " +
        shellWord(release) +
        " ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
        "exec 3>&-\n";
}

std::vector<std::string> recordedArguments(const std::string& path)
{
    std::vector<std::string> out;
    const std::string data = test_support::read_whole(path);
    size_t from = 0;
    // Every argument ends with a zero byte, so each find gives one complete entry, and an empty
    // argument is kept as an empty string. The body moves from past the zero byte before the next
    // search starts there.
    for (size_t at = data.find('\0'); at != std::string::npos; at = data.find('\0', from)) {
        out.push_back(data.substr(from, at - from));
        from = at + 1;
    }
    return out;
}

class RemoteDesktopStart : public testing::TestWithParam<DeskCase> {};

TEST_P(RemoteDesktopStart, PassesTheArgumentsAndLinksTheCode)
{
    const DeskCase& c = GetParam();
    // HOME must be set, as a std::string cannot be built from a null pointer. The row's name is
    // part of every file name, so rows do not find each other's recordings or release files.
    const std::string home = std::getenv("HOME");
    const std::string arguments = home + "/desk-" + c.name + ".args";
    const std::string release = home + "/desk-" + c.name + ".release";
    const std::string script =
        connections_test::homeFile(std::string("desk-") + c.name + ".sh", standIn(arguments, release));
    // The catalogue entry ties the program name that the row expects to the script, so a request
    // for another name would not get it.
    const auto peer =
        connections_test::startChatPeer({"--account", "me:pw", "--program-key", connections_test::peerFiles().key,
                                         "--catalogue", c.program + "=" + script});
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    // Installed only after the login, so the check at the end covers what the start itself caused.
    connections_test::RecordingHooks hooks;

    // The returned pointer leads to the settings in force, so the values written through it are
    // the ones that remoteDesktop() reads.
    KvoTovani::KvoRivetSettings* settings = live.registry->rivetSettings(live.id);
    ASSERT_NE(settings, nullptr);
    settings->deskUser = c.deskUser;
    settings->deskPassword = c.deskPassword;
    settings->deskCommandLine = c.deskCommandLine;
    settings->deskCustom = c.deskCustom;
    settings->clientCommandLine = c.clientCommandLine;
    settings->clientCustom = c.clientCustom;
    live.state->mychats.insert(chat);
    live.state->chat_http_notification.insert(chat, QStringLiteral("src=web"));
    if (!c.custom.isEmpty())
        live.state->chat_customization.insert(chat, c.custom);

    live.registry->remoteDesktop(live.id, chat);
    // The download request must ask for a signed program. Its name is compared in encoded form,
    // because "Kvo Rivet Desk" contains blanks.
    const std::string request = connections_test::peerLine(*peer, "chat-download", {"signed=1"});
    EXPECT_NE(request.find("name=" + peerWord(c.program)), std::string::npos) << request;
    const std::string link = connections_test::peerLine(*peer, "chat-command", {"command=!start-program-link"});
    // The link can only be sent once the script has reported its code, so from here on the program
    // is known to be running.
    ASSERT_FALSE(link.empty()) << peer->output_so_far();
    EXPECT_NE(link.find(linkEvent(c.link)), std::string::npos) << link << "\n" << linkEvent(c.link);

    Connections::EffectiveType why = Connections::EffectiveType::Chosen;
    // The release file does not exist yet, so the script is still waiting and must count as a busy
    // task. The status chosen for the connection stays available.
    EXPECT_EQ(live.registry->effectiveStatus(live.id, &why), Status::Busy);
    EXPECT_EQ(why, Connections::EffectiveType::BusyTasks);

    // The script records its arguments before it reports the code, so after the link this wait
    // should be short.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(QString::fromStdString(arguments)); }));
    std::vector<std::string> got = recordedArguments(arguments);
    // At least two entries are needed, because size() is unsigned and size() - 2 would wrap round
    // to a huge index.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], "--notification-file");
    // The last two entries are the flag and the path of the notification file. The table has no
    // value for that path, so both are cut off before the comparison.
    got.resize(got.size() - 2);
    EXPECT_EQ(got, c.arguments);

    // The script looks for this file every 0.1 s and then ends. The end of the program must give
    // the busy count back, which makes the connection available again.
    test_support::write_whole(release, "");
    EXPECT_TRUE(waitFor([&] { return live.registry->effectiveStatus(live.id, &why) == Status::Available; }));
    // A successful start must not show the failure box or call any other recorded hook.
    EXPECT_TRUE(hooks.calls.isEmpty()) << hooks.calls.join(QLatin1Char('|')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteDesktopStart, testing::ValuesIn(deskCases),
                         [](const testing::TestParamInfo<DeskCase>& param) { return std::string(param.param.name); });

// The line the recording hooks are expected to hold for a failed start: the name of the call, the
// connection id, the application name as title and the message.
QString failureBox(int connection)
{
    return QStringLiteral("remoteDesktopFailed %1 %2 Failed to start \"Remote desktop\".")
        .arg(connection)
        .arg(QtUtils::applicationName());
}

TEST(RemoteDesktopFailure, WithoutAServerConnectionTheBoxShowsAndNothingIsSent)
{
    connections_test::clearSettings();
    auto registry = connections_test::makeRegistry();
    // A connection on the seam has no server behind it, so there is nowhere to download the
    // program from.
    connections_test::SeamConnection seam(*registry, 0);
    seam.state->mychats.insert(chat);
    connections_test::RecordingHooks hooks;

    registry->remoteDesktop(0, chat);
    EXPECT_TRUE(waitFor([&] { return hooks.calls.contains(failureBox(0)); }))
        << hooks.calls.join(QLatin1Char('|')).toStdString();
    // An unknown connection id must do nothing, not even show a box. The list is compared as a
    // whole after the pending events, so a second box would be noticed.
    registry->remoteDesktop(5, chat);
    connections_test::settle();
    EXPECT_EQ(hooks.calls, QStringList{failureBox(0)});
    EXPECT_TRUE(seam.sent->isEmpty()) << seam.sent->join(QLatin1Char('|')).toStdString();
    // A failed start must leave no busy task behind, or the connection would stay busy for good.
    EXPECT_EQ(registry->m_busy_count, 0);
}

// One way for the peer to fail the download: switches are added to its command line, with "@"
// replaced by the path of a script.
struct FailingServer {
    const char* name;
    std::vector<std::string> switches;
    // The download is never answered; it ends by its stall limit.
    bool unanswered = false;
};

KvoTovani::DownloadLimits limitsFor(const FailingServer& server)
{
    // Starts from the limits in force and shortens only the stall limit, to 300 ms, and only for
    // the unanswered row. The other rows keep the usual limit, so that they fail for their own
    // reason and not by running out of time.
    KvoTovani::DownloadLimits limits = KvoTovani::downloadLimits();
    if (server.unanswered)
        limits.stallMs = 300;
    return limits;
}

class RemoteDesktopDownloadFailure : public testing::TestWithParam<FailingServer> {};

TEST_P(RemoteDesktopDownloadFailure, ShowsTheBoxAndStartsNothing)
{
    std::vector<std::string> switches{"--account", "me:pw", "--program-key", connections_test::peerFiles().key};
    // "@" stands for a program that must never run.
    const std::string never = connections_test::homeFile("never.sh", "#!/bin/sh\ntouch \"$HOME/desk-ran\"\n");
    // Two words are replaced: "@" alone becomes the script's path, and "Kvo Rivet Desk=@" becomes
    // the catalogue entry with that path. Any other word is passed on as it is.
    for (const std::string& word : GetParam().switches)
        switches.push_back(word == "@" ? never : word == "Kvo Rivet Desk=@" ? "Kvo Rivet Desk=" + never : word);
    // A named object, so the limits hold until the end of the test. It is made before the
    // connection, and the download starts under the changed values.
    const connections_test::DownloadLimitsInForce limits(limitsFor(GetParam()));
    const auto peer = connections_test::startChatPeer(switches);
    LiveConnection live(peer->port);
    ASSERT_TRUE(waitFor([&] { return live.connection->connected(); })) << peer->output_so_far();
    if (GetParam().unanswered) {
        peer->write_input("chat-wait me\nhold-downloads\n");
        // Waits until the peer has confirmed the hold. Without this the download could be
        // requested first and be answered after all.
        ASSERT_FALSE(connections_test::peerLine(*peer, "chat-hold-downloads").empty()) << peer->output_so_far();
    }
    connections_test::RecordingHooks hooks;
    live.state->mychats.insert(chat);

    live.registry->remoteDesktop(live.id, chat);
    // The output of the peer is added to the message, as it shows how far the download got.
    EXPECT_TRUE(waitFor([&] { return hooks.calls.contains(failureBox(live.id)); }))
        << hooks.calls.join(QLatin1Char('|')).toStdString() << peer->output_so_far();
    connections_test::settle();
    // No link may have been sent and no busy task may be left. The file "desk-ran" would exist in
    // HOME if the script had been run, even once.
    EXPECT_EQ(connections_test::peerCount(*peer, "chat-command command=!start-program-link"), 0u);
    EXPECT_EQ(live.registry->m_busy_count, 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(std::string(std::getenv("HOME")) + "/desk-ran")));
}

// The four rows end the download in different ways: no such program, cancelled by the peer,
// complete but with a changed part so that the check fails, and no answer until the stall limit.
// The first row has no catalogue at all. Only the last sets unanswered.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteDesktopDownloadFailure,
    testing::Values(FailingServer{"NotFound", {}},
                    FailingServer{"Cancelled", {"--catalogue", "Kvo Rivet Desk=@", "--program-end", "cancelled"}},
                    FailingServer{
                        "DoesNotVerify",
                        {"--program-part", "@", "--program-name", "Kvo Rivet Desk", "--program-flip-part", "0"}},
                    FailingServer{"NeverAnswered", {"--catalogue", "Kvo Rivet Desk=@"}, true}),
    [](const testing::TestParamInfo<FailingServer>& param) { return std::string(param.param.name); });

}  // namespace
