// Replies are read by the structure their request type prescribes: a value
// that reads "!reply-end" neither ends a reply early nor lets the rest of it
// run as commands, and the dispatch sees only what follows the real end.
#include "core/qtutils_variant.h"
#include "model/model_fixture.h"
#include "model/tovani_limits.h"
#include "model/tovani_payload.h"
#include "model/tovani_reply.h"
#include "model/tovani_ui_hooks.h"
#include "support/qt_message_capture.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace KvoTovani;

// Hands reply blocks to handleReplyBegin and handleReplyError and checks what the pending request
// emits and where the cursor is left. A block's first line is an id, which leads to the type the
// request was made with, and that type decides the shape to read: a count and maps, a text and a
// map, or one map. The table cases call the handler directly on a list of lines. The
// ReplyInPayload cases go through processPayload, with one model per test that holds the requests,
// so ids count up from 0 within a test.
const QString E;
QString L(const char* text)
{
    return QString::fromUtf8(text);
}

QVariant mapList(const LineMapList& list)
{
    return QtUtils_makeQVariant(list);
}

QVariant map(const LineMap& m)
{
    return QtUtils_makeQVariant(m);
}

struct ReplyCase {
    const char* name;
    const char* type;  // the pending request's type (its id is "0")
    QList<QString> lines;  // what follows "!reply-begin"
    // An empty list or map is still a delivery: "text_empty_body" expects one signal with an empty
    // list, while "plain_empty_body" expects no signal.
    QVariant delivered;  // invalid: nothing delivered
    QList<QString> remaining;  // what the dispatch reads next
};

class ReplyBody : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyBody, ReadByStructure)
{
    const ReplyCase& c = GetParam();
    model_test::LoggedInModel model;
    QPointer<Request> request = model.state.makeRequest(QLatin1String(c.type), 30);
    // Attached before the block is handled, because the request emits during that call.
    QSignalSpy data(request.data(), &Request::data);

    LineCursor cursor = c.lines.constBegin();
    handleReplyBegin(model.state, cursor, c.lines.constEnd());

    // Whatever the handler left unread would be run as commands, so the exact rest matters as much
    // as the delivered value.
    EXPECT_EQ(QList<QString>(cursor, c.lines.constEnd()), c.remaining);
    if (c.delivered.isValid()) {
        ASSERT_EQ(data.count(), 1);
        EXPECT_EQ(data.at(0).at(0), c.delivered);
    } else {
        EXPECT_EQ(data.count(), 0);
    }
}

// In the first row the count 2 is followed by k="!reply-end" and an empty line, then
// "!reply-end"="x" and an empty line; only the third marker ends the reply. For "?chat-plain" a
// leading marker is the text when a closed map and another marker follow it. In "plain_empty_body"
// no second marker comes, so the first is the real end and "!chat-line" stays for the dispatch.
// Unknown types and ids have no shape to follow, and the next marker ends them.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyBody,
    testing::Values(
        ReplyCase{"history_value_is_reply_end",
                  "?chat-history-from-to",
                  {L("0"), L("2"), L("k"), L("!reply-end"), E, L("!reply-end"), L("x"), E, L("!reply-end"), L("!next")},
                  mapList({{{L("k"), L("!reply-end")}}, {{L("!reply-end"), L("x")}}}),
                  {L("!next")}},
        ReplyCase{"plain_text_is_reply_end",
                  "?chat-plain",
                  {L("0"), L("!reply-end"), L("a"), L("b"), E, L("!reply-end"), L("!next")},
                  map({{L("__text__"), L("!reply-end")}, {L("a"), L("b")}}),
                  {L("!next")}},
        ReplyCase{"plain_text_is_reply_end_empty_map",
                  "?chat-plain",
                  {L("0"), L("!reply-end"), E, L("!reply-end"), L("!next")},
                  map({{L("__text__"), L("!reply-end")}}),
                  {L("!next")}},
        ReplyCase{"plain_empty_body",
                  "?chat-plain",
                  {L("0"), L("!reply-end"), L("!chat-line"), L("c"), L("t"), L("1"), L("u"), L("0")},
                  QVariant(),
                  {L("!chat-line"), L("c"), L("t"), L("1"), L("u"), L("0")}},
        ReplyCase{"plain_empty_body_at_batch_end", "?chat-plain", {L("0"), L("!reply-end")}, QVariant(), {}},
        ReplyCase{"html4",
                  "?chat-html4",
                  {L("0"), L("<b>hi</b>"), L("title"), L("T"), E, L("!reply-end"), L("!next")},
                  map({{L("__text__"), L("<b>hi</b>")}, {L("title"), L("T")}}),
                  {L("!next")}},
        ReplyCase{"text_lines_before_end_dropped",
                  "?chat-text",
                  {L("0"), L("1"), L("k"), L("v"), E, L("!junk"), L("x"), L("!reply-end"), L("!next")},
                  mapList({{{L("k"), L("v")}}}),
                  {L("!next")}},
        ReplyCase{"map_without_its_closing_line",
                  "?chat-plain",
                  {L("0"), L("text"), L("a"), L("b"), L("!reply-end"), L("!next"), L("x")},
                  map({{L("__text__"), L("text")}, {L("a"), L("b")}}),
                  {L("!next"), L("x")}},
        ReplyCase{"no_reply_end_takes_the_batch",
                  "?chat-text",
                  {L("0"), L("1"), L("k"), L("v"), E},
                  mapList({{{L("k"), L("v")}}}),
                  {}},
        ReplyCase{"text_empty_body", "?chat-text", {L("0"), L("!reply-end"), L("!next")}, mapList({}), {L("!next")}},
        ReplyCase{"text_zero_count",
                  "?chat-text",
                  {L("0"), L("0"), L("!reply-end"), L("!next")},
                  mapList({}),
                  {L("!next")}},
        ReplyCase{"meta",
                  "?chat-meta",
                  {L("0"), L("is_client"), L("1"), L("nick"), L("!reply-end"), E, L("!reply-end"), L("!next")},
                  map({{L("is_client"), L("1")}, {L("nick"), L("!reply-end")}}),
                  {L("!next")}},
        ReplyCase{"unknown_type_scans_for_the_end",
                  "?chat-other",
                  {L("0"), L("a"), L("b"), L("!reply-end"), L("!next")},
                  QVariant(),
                  {L("!next")}},
        ReplyCase{"unknown_type_empty_body", "?chat-other", {L("0"), L("!reply-end"), L("!next")}, QVariant(), {L("!next")}},
        ReplyCase{"id_never_issued_scans_for_the_end",
                  "?chat-text",
                  {L("41"), L("1"), L("!reply-end"), L("!next")},
                  QVariant(),
                  {L("!next")}},
        ReplyCase{"no_id", "?chat-text", {}, QVariant(), {}}),
    [](const testing::TestParamInfo<ReplyCase>& tp) { return std::string(tp.param.name); });

TEST(ReplyError, EndsThePendingRequestWithTheText)
{
    model_test::LoggedInModel model;
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-text"), 30);
    QSignalSpy error(request.data(), &Request::error);

    // An id without a text: the request must stay pending, so that the complete block below can
    // still end it.
    const QList<QString> onlyId{L("0")};
    LineCursor cursor = onlyId.constBegin();
    handleReplyError(model.state, cursor, onlyId.constEnd());
    EXPECT_EQ(error.count(), 0) << "a block without its text does nothing";
    EXPECT_TRUE(model.state.requests.contains(L("0")));

    const QList<QString> lines{L("0"), L("no such chat"), L("!next")};
    // The cursor still points into onlyId and has to be moved to the new list before it can be
    // compared with that list's end.
    cursor = lines.constBegin();
    handleReplyError(model.state, cursor, lines.constEnd());
    ASSERT_EQ(error.count(), 1);
    EXPECT_EQ(error.at(0).at(0).toString(), L("no such chat"));
    EXPECT_EQ(*cursor, L("!next"));
    EXPECT_FALSE(model.state.requests.contains(L("0")));
}

// The dispatch of a whole payload: the reply words go to the reply handlers,
// every other command is recorded. Only commands after the real end of each
// reply may be seen.
class ReplyInPayload : public testing::Test {
protected:
    // Returns the commands that were not reply words. The model is kept between calls, so a second
    // run in the same test meets the requests and ids of the first.
    QList<QString> run(const QByteArray& payload)
    {
        QList<QString> commands;
        processPayload(
            payload, [] { return true; },
            [&](const QString& command, LineCursor& cursor, LineCursor end) {
                // The handlers advance the shared cursor past the whole block, so processPayload
                // takes its next command from behind the real end.
                if (command == QLatin1String("!reply-begin"))
                    handleReplyBegin(model.state, cursor, end);
                else if (command == QLatin1String("!reply-error"))
                    handleReplyError(model.state, cursor, end);
                else
                    commands << command;
                return false;
            });
        return commands;
    }

    model_test::LoggedInModel model;
};

TEST_F(ReplyInPayload, ValuesOfALateReplyNeverRunAsCommands)
{
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-history-from-to"), 30);
    QSignalSpy data(request.data(), &Request::data);
    request->timeout();
    model_test::flushDeletes();
    // The request object has to be gone before its reply arrives, or this would test an ordinary
    // delivery.
    ASSERT_FALSE(request);

    // The block is one map, k="!reply-end" and "!offline"="!clear", closed by the empty line.
    // Stopping at the first marker would run "!offline" and "!clear" as commands, so the type of
    // id 0 must be known even after its request has ended.
    const QList<QString> commands =
        run("!reply-begin\r\n0\r\n1\r\nk\r\n!reply-end\r\n!offline\r\n!clear\r\n\r\n!reply-end\r\n!after");
    EXPECT_EQ(commands, (QList<QString>{L("!after")}));
    EXPECT_EQ(data.count(), 0);
}

TEST_F(ReplyInPayload, ASecondReplyIsReadByStructureAndDeliversNothing)
{
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-plain"), 30);
    QSignalSpy data(request.data(), &Request::data);
    const QByteArray reply = "!reply-begin\r\n0\r\n!reply-end\r\nk\r\n!offline\r\n\r\n!reply-end\r\n";
    EXPECT_EQ(run(reply + "!first"), QList<QString>{L("!first")});
    EXPECT_EQ(run(reply + "!second"), QList<QString>{L("!second")});
    // Both runs used id 0 and both were read to their real end, but only the first delivered.
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0), map({{L("__text__"), L("!reply-end")}, {L("k"), L("!offline")}}));
}

TEST_F(ReplyInPayload, AListShortOfItsCountEndsAtItsMarkerWithALogLine)
{
    test_support::QtMessageCapture debug;
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-history-from-to"), 30);
    QSignalSpy data(request.data(), &Request::data);
    // The count says 3, but after chat="1" the marker stands where the next map would begin, and
    // no closed map with a later marker follows it. It therefore ends the reply, and "!offline"
    // behind it is a genuine command. In the table's first row the same word in the same place is
    // a key, and there its map is closed and another marker comes.
    const QList<QString> commands = run("!reply-begin\r\n0\r\n3\r\nchat\r\n1\r\n\r\n!reply-end\r\n!offline\r\n!after");
    EXPECT_EQ(commands, (QList<QString>{L("!offline"), L("!after")}));
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0), mapList({{{L("chat"), L("1")}}}));
    EXPECT_TRUE(debug.contains(QStringLiteral("Reply \"0\" holds 1 of the 3 maps it announced")));
}

TEST_F(ReplyInPayload, TwoRepliesInOneBatch)
{
    QPointer<Request> history = model.state.makeRequest(QStringLiteral("?chat-history-from-to"), 30);
    QPointer<Request> html = model.state.makeRequest(QStringLiteral("?chat-html4"), 30);
    QSignalSpy historyData(history.data(), &Request::data);
    QSignalSpy htmlData(html.data(), &Request::data);
    // Answers id 1 before id 0, so replies are matched by id and not by the order of the requests.
    // The decoded "<p>!reply-end</p>" is no marker, as the word is only part of the line, and
    // "!reply-begin" as a value opens no second reply.
    const QList<QString> commands = run("!reply-begin\r\n1\r\n<p>%21reply-end</p>\r\n\r\n!reply-end\r\n"
                                        "!reply-begin\r\n0\r\n1\r\nchat\r\n!reply-begin\r\n\r\n!reply-end\r\n!tail");
    EXPECT_EQ(commands, QList<QString>{L("!tail")});
    ASSERT_EQ(historyData.count(), 1);
    EXPECT_EQ(historyData.at(0).at(0), mapList({{{L("chat"), L("!reply-begin")}}}));
    ASSERT_EQ(htmlData.count(), 1);
    EXPECT_EQ(htmlData.at(0).at(0), map({{L("__text__"), L("<p>!reply-end</p>")}}));
}

}  // namespace

class NoticeRecorder : public UiHooks {
public:
    // The hooks are installed as a bare pointer to this object, so the destructor has to take it
    // out again before the object is gone.
    NoticeRecorder() { installUiHooks(this); }
    ~NoticeRecorder() override { installUiHooks(nullptr); }
    void notify(const QString& name, const QVariantList&) override { calls << name; }

    QStringList calls;
};

// A history list past its limit is refused whole, with one notice; a list
// at the limit is delivered, and the commands after either still run.
TEST_F(ReplyInPayload, AHistoryPastItsLimitOfChatsEndsInAnErrorAndOneNotice)
{
    NoticeRecorder hooks;
    ProtocolLimits limits;
    limits.historyChats = 2;
    setProtocolLimits(limits);
    QPointer<Request> atLimit = model.state.makeRequest(QStringLiteral("?chat-history-from-to"), 30);
    QSignalSpy data(atLimit.data(), &Request::data);
    // Two chats against a limit of 2: the limit itself is still allowed.
    EXPECT_EQ(run("!reply-begin\r\n0\r\n2\r\nhttpSid\r\na\r\n\r\nhttpSid\r\nb\r\n\r\n!reply-end\r\n!after"),
              QList<QString>{L("!after")});
    EXPECT_EQ(data.count(), 1);

    QPointer<Request> past = model.state.makeRequest(QStringLiteral("?chat-history-from-to"), 30);
    QSignalSpy error(past.data(), &Request::error);
    // The second request of this model has id 1. Three chats exceed the limit, yet the refused
    // reply must be read to its end, or its keys and values would show up beside "!after".
    EXPECT_EQ(run("!reply-begin\r\n1\r\n3\r\nhttpSid\r\na\r\n\r\nhttpSid\r\nb\r\n\r\nhttpSid\r\nc\r\n\r\n"
                  "!reply-end\r\n!after"),
              QList<QString>{L("!after")});
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(hooks.calls.filter(QStringLiteral("limitReached")).size(), 1);
    // Puts the default limits back, since they are set outside the model and would reach later
    // tests. The checks above are EXPECT, which carry on after a failure; an ASSERT would return
    // before this line.
    setProtocolLimits({});
}
