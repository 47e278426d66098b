// KvoTovani::Request: each way a request can end gives exactly one outcome,
// and nothing after it reaches the caller.
#include "model/model_fixture.h"
#include "model/tovani_reply.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KvoTovani;
using model_test::flushDeletes;

// A state built by hand, without the logged-in fixture, refuses the call with a null pointer. The
// refusal costs nothing: the id counter stays at 0 and no entry is left pending, so callers have
// to check the result.
TEST(MakeRequest, NotLoggedInIssuesNothing)
{
    ConnectionState state(1, nullptr);
    EXPECT_EQ(state.makeRequest(QStringLiteral("?chat-text"), 30), nullptr);
    EXPECT_EQ(state.request_id, 0u);
    EXPECT_TRUE(state.requests.isEmpty());
}

// An id is the counter's value before it is raised, written as decimal text: two calls give "0"
// and "1" and leave the counter at 2. The outcome tests rely on this when they address the first
// request as "0".
TEST(MakeRequest, IssuesIncreasingIdsAndKeepsThemPending)
{
    model_test::LoggedInModel model;
    Request* first = model.state.makeRequest(QStringLiteral("?chat-text"), 30);
    Request* second = model.state.makeRequest(QStringLiteral("?chat-plain"), 30);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->m_id, QStringLiteral("0"));
    EXPECT_EQ(second->m_id, QStringLiteral("1"));
    EXPECT_EQ(second->m_type, QStringLiteral("?chat-plain"));
    EXPECT_FALSE(first->m_emit);
    EXPECT_EQ(model.state.request_id, 2u);
    EXPECT_EQ(model.state.requests.keys(), (QList<QString>{QStringLiteral("0"), QStringLiteral("1")}));
    // Without a parent, no object tree deletes the request; its own outcome or the model's end has
    // to.
    EXPECT_EQ(first->parent(), nullptr);
}

// The handler advances a local cursor that is dropped on return, so this helper suits tests that
// look only at the request. A test that checks where the handler stopped must call it directly.
void feed(ConnectionState& state, void (*handler)(ConnectionState&, LineCursor&, LineCursor),
          const QList<QString>& lines)
{
    LineCursor cursor = lines.constBegin();
    handler(state, cursor, lines.constEnd());
}

struct OutcomeCase {
    const char* name;
    // Serves twice: as the time-out given to makeRequest, and, when below 30, as the sign that the
    // outcome has to be waited for.
    int seconds;
    // Brings the outcome about; may destroy the request.
    std::function<void(ConnectionState&, Request*)> cause;
    bool isData;
    QString errorText;
};

class RequestOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(RequestOutcome, ExactlyOnce)
{
    const OutcomeCase& c = GetParam();
    model_test::LoggedInModel model;
    // A guarded pointer, because the cause may delete the request; it then turns null by itself
    // and the later steps can tell.
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-text"), c.seconds);
    ASSERT_TRUE(request);
    // Both spies must be attached before the cause runs, since every outcome but the time-out is
    // counted right after it without a wait.
    QSignalSpy data(request.data(), &Request::data);
    QSignalSpy error(request.data(), &Request::error);

    c.cause(model.state, request.data());
    if (request && c.seconds < 30) {
        ASSERT_TRUE(error.wait(20000));
    }

    EXPECT_EQ(data.count(), c.isData ? 1 : 0);
    // Asserted, not just expected, because the next check reads the first recorded error.
    ASSERT_EQ(error.count(), c.isData ? 0 : 1);
    if (!c.isData) {
        EXPECT_EQ(error.at(0).at(0).toString(), c.errorText);
    }

    // Whatever comes later does nothing: a second reply, an error, the
    // model's clearing, the time-out, the deletion.
    feed(model.state, handleReplyBegin, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("!reply-end")});
    // A fresh model's first id is "0", so both late replies name this very request.
    feed(model.state, handleReplyError, {QStringLiteral("0"), QStringLiteral("late")});
    model.state.clearData();
    // A request that was not deleted by its cause may still exist here, until the pending
    // deletions run. Calling it directly checks that the object itself stays silent, not only that
    // the model no longer finds it.
    if (request) {
        request->timeout();
        request->emitData(QStringLiteral("late"));
    }
    flushDeletes();
    EXPECT_FALSE(request) << "the request ends itself after its outcome";
    EXPECT_TRUE(model.state.requests.isEmpty());
    // Counted after the deletion, which for a request still without an outcome would emit "Request
    // cancelled".
    EXPECT_EQ(data.count() + error.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestOutcome,
    testing::Values(
        OutcomeCase{"reply", 30,
                    [](ConnectionState& state, Request*) {
                        feed(state, handleReplyBegin,
                             {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("k"), QStringLiteral("v"),
                              QString(), QStringLiteral("!reply-end")});
                    },
                    true, QString()},
        OutcomeCase{"reply_error", 30,
                    [](ConnectionState& state, Request*) {
                        feed(state, handleReplyError, {QStringLiteral("0"), QStringLiteral("no such chat")});
                    },
                    false, QStringLiteral("no such chat")},
        OutcomeCase{"timeout", 1, [](ConnectionState&, Request*) {}, false, QStringLiteral("Request timeout")},
        OutcomeCase{"connection_broken", 30, [](ConnectionState& state, Request*) { state.clearData(); }, false,
                    QStringLiteral("Connection broken")},
        OutcomeCase{"cancelled", 30, [](ConnectionState&, Request* request) { delete request; }, false,
                    QStringLiteral("Request cancelled")}),
    [](const testing::TestParamInfo<OutcomeCase>& tp) { return std::string(tp.param.name); });

// The spy lives outside the model's scope to see what follows its destruction. The error count is
// still 0 when the scope ends and becomes 1 only once the deferred deletions run.
TEST(RequestLifetime, ModelDestructionCancelsPendingRequests)
{
    QPointer<Request> request;
    std::unique_ptr<QSignalSpy> error;
    {
        model_test::LoggedInModel model;
        request = model.state.makeRequest(QStringLiteral("?chat-text"), 30);
        error = std::make_unique<QSignalSpy>(request.data(), &Request::error);
    }
    EXPECT_EQ(error->count(), 0);
    flushDeletes();
    EXPECT_FALSE(request);
    ASSERT_EQ(error->count(), 1);
    EXPECT_EQ(error->at(0).at(0).toString(), QStringLiteral("Request cancelled"));
}

// An end marker straight after the id carries nothing to deliver: the handler consumes both lines
// and stops at "!next", but the request stays pending and ends with its one-second time-out.
TEST(RequestLifetime, EmptyPlainReplyEndsByTimeOut)
{
    model_test::LoggedInModel model;
    QPointer<Request> request = model.state.makeRequest(QStringLiteral("?chat-plain"), 1);
    QSignalSpy data(request.data(), &Request::data);
    QSignalSpy error(request.data(), &Request::error);
    const QList<QString> lines{QStringLiteral("0"), QStringLiteral("!reply-end"), QStringLiteral("!next")};
    LineCursor cursor = lines.constBegin();
    handleReplyBegin(model.state, cursor, lines.constEnd());
    EXPECT_EQ(*cursor, QStringLiteral("!next"));

    ASSERT_TRUE(error.wait(20000));
    EXPECT_EQ(error.at(0).at(0).toString(), QStringLiteral("Request timeout"));
    EXPECT_EQ(data.count(), 0);
}

TEST(RequestInspect, ShowsItsThreeMembers)
{
    Request request(QStringLiteral("?chat-meta"), QStringLiteral("4"));
    model_test::RecordingInspect inspect;
    ASSERT_TRUE(QtUtils::invokeInspect(&request, &inspect));
    EXPECT_EQ(inspect.names(),
              (QList<QString>{QStringLiteral("m_emit"), QStringLiteral("m_type"), QStringLiteral("m_id")}));
    EXPECT_EQ(inspect.value(QStringLiteral("m_type")).toString(), QStringLiteral("?chat-meta"));
}

}  // namespace
