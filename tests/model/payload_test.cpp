// One received payload cut into lines and handed command by command to a
// recording dispatch.
#include "core/qtutils_strings.h"
#include "model/tovani_payload.h"
#include "support/qt_message_capture.h"

#include <QtGlobal>
#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace KvoTovani;

// Feeds raw payload bytes to processPayload and checks which commands reach a recording dispatch,
// which argument lines they took, whether a model change was reported and what was logged. The
// dispatch shares the cursor with processPayload by reference, so a line it takes as an argument
// does not come back as a command. The final case sends the same bytes through PayloadParts and
// expects the same calls.
struct Call {
    QString command;
    QList<QString> args;
    bool operator==(const Call&) const = default;
};

// Records each command with the lines it consumed; "take1" reads one argument
// line, every other command none. Commands starting with "change" report a
// model change.
struct Recorder {
    QList<Call> calls;
    // The returned function holds a pointer to this Recorder, which must outlive it. Functions
    // from repeated calls append to the same list.
    CommandDispatch dispatch()
    {
        return [this](const QString& command, LineCursor& cursor, LineCursor end) {
            Call call{command, {}};
            QString arg;
            // The name is tested first, so get_line moves the cursor for "take1" alone. With no
            // line left args stays empty, while an empty argument line gives one empty entry.
            if (command == QLatin1String("take1") && get_line(arg, cursor, end))
                call.args << arg;
            calls << call;
            return command.startsWith(QLatin1String("change"));
        };
    }
};

const auto always = [] { return true; };

TEST(Payload, SplitsAtLfRemovesOneCrAndKeepsAFinalEmptyPiece)
{
    Recorder recorder;
    // Cut at LF this gives "take1\r", "value\r\r", "next" and an empty piece. Each loses at most
    // one CR, so "value" keeps its first one, and the empty piece is dispatched as a command with
    // no name.
    const bool changed = processPayload("take1\r\nvalue\r\r\nnext\n", always, recorder.dispatch());
    EXPECT_FALSE(changed);
    const QList<Call> expected{
        {QStringLiteral("take1"), {QStringLiteral("value\r")}},
        {QStringLiteral("next"), {}},
        {QString(), {}},
    };
    EXPECT_EQ(recorder.calls, expected);
}

TEST(Payload, DecodesEveryLine)
{
    Recorder recorder;
    // Lines are cut before they are decoded, so the encoded CR and LF end up inside the argument
    // and neither split it nor get stripped.
    processPayload("take1\r\na+b%25%0D%0A", always, recorder.dispatch());
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_EQ(recorder.calls[0].args, QList<QString>{QStringLiteral("a b%\r\n")});
}

TEST(Payload, ACommandCutShortReadsWhatThereIs)
{
    Recorder recorder;
    processPayload("take1", always, recorder.dispatch());
    EXPECT_EQ(recorder.calls, (QList<Call>{{QStringLiteral("take1"), {}}}));
}

TEST(Payload, ReportsAChangeWhenAnyCommandChangedTheModel)
{
    Recorder recorder;
    // The last command reports no change, so a result taken from the last dispatch alone would be
    // false here.
    EXPECT_TRUE(processPayload("change1\r\nquiet\r\nchange2\r\nquiet", always, recorder.dispatch()));
    EXPECT_EQ(recorder.calls.size(), 4);
}

TEST(Payload, StopsWhenTheConnectionIsGone)
{
    Recorder recorder;
    // The check holds only while nothing is recorded, so "change1" runs and the other two do not.
    // The change already made must still be reported.
    const bool changed = processPayload(
        "change1\r\nchange2\r\nchange3", [&] { return recorder.calls.isEmpty(); }, recorder.dispatch());
    EXPECT_TRUE(changed);
    EXPECT_EQ(recorder.calls.size(), 1);
}

TEST(Payload, LogsEveryLineButNotTheRemoteDesktopPassword)
{
    QStringList logged;
    {
        test_support::QtMessageCapture capture;
        Recorder recorder;
        processPayload("!domain-data\r\nrivet::desk_password\r\nhunter2\r\nrivet::desk_username\r\nalice\r\n\r\n",
                       always, recorder.dispatch());
        logged = capture.lines();
    }
    const QString log = logged.join(QLatin1Char('\n'));
    // Five lines with text, the empty line, and the empty piece after the last LF.
    EXPECT_EQ(logged.size(), 7);
    EXPECT_FALSE(log.contains(QLatin1String("hunter2")));
    EXPECT_TRUE(log.contains(QLatin1String("********")));
    EXPECT_TRUE(log.contains(QLatin1String("alice")));
    EXPECT_TRUE(logged.front().startsWith(QLatin1String("Received line")));
}

TEST(Payload, LogsALongLineCutWithAMarker)
{
    QStringList logged;
    {
        test_support::QtMessageCapture capture;
        Recorder recorder;
        processPayload(QByteArray(1 << 20, 'v'), always, recorder.dispatch());
        logged = capture.lines();
    }
    ASSERT_EQ(logged.size(), 1);
    EXPECT_LE(logged.front().size(), QtUtils::log_message_chars + 60);
    EXPECT_TRUE(logged.front().contains(QLatin1String("more characters]")));
}

TEST(Payload, LogsTheLinesOfAHugePayloadUpToItsBoundAndCountsTheRest)
{
    QByteArray payload;
    for (qsizetype n = 0; n < KvoTovani::maxLoggedPayloadLines + 5; ++n)
        payload += "line\r\n";
    QStringList logged;
    Recorder recorder;
    {
        test_support::QtMessageCapture capture;
        processPayload(payload, always, recorder.dispatch());
        logged = capture.lines();
    }
    // Every line is still dispatched, and the empty piece after the last LF.
    EXPECT_EQ(recorder.calls.size(), KvoTovani::maxLoggedPayloadLines + 6);
    // Of the maximum + 6 pieces, the maximum is logged line by line and one closing message counts
    // the other 6.
    ASSERT_EQ(logged.size(), KvoTovani::maxLoggedPayloadLines + 1);
    EXPECT_TRUE(logged.at(logged.size() - 2).startsWith(QLatin1String("Received line")));
    EXPECT_TRUE(logged.back().contains(QLatin1String("not logged"))) << logged.back().toStdString();
    EXPECT_TRUE(logged.back().contains(QLatin1String(" 6 "))) << logged.back().toStdString();
}

// A line longer than a part's share is decoded over several parts, each
// reading about its share; the commands and their lines are those of the
// payload dispatched at once.
TEST(Payload, ALongLineIsDecodedOverSeveralParts)
{
    QByteArray longLine;
    // Every third piece is escapes for a three-byte and a four-byte character, so a cut by byte
    // count can fall inside an escape or a character.
    for (int n = 0; n < 100000; ++n)
        longLine += n % 3 ? "word+" : "%E2%82%AC%F0%9F%98%80";
    const QByteArray payload = "take1\r\n" + longLine + "\r\ntake1\r\n" + longLine + "\nchange1";
    Recorder whole;
    processPayload(payload, always, whole.dispatch());

    constexpr qsizetype share = 64 * 1024;
    PayloadParts parts(payload);
    Recorder sliced;
    qsizetype turns = 0;
    while (!parts.done()) {
        parts.dispatchPart(share, std::numeric_limits<qint64>::max(), always, sliced.dispatch());
        ++turns;
    }
    EXPECT_EQ(sliced.calls, whole.calls);
    ASSERT_EQ(sliced.calls.size(), 3);
    EXPECT_EQ(sliced.calls[0].args.value(0).size(), whole.calls[1].args.value(0).size());
    // Each long line has 1,033,344 bytes, so two of them over a share of 65,536 need at least 31
    // turns.
    EXPECT_GE(turns, 2 * longLine.size() / share);
}

}  // namespace
