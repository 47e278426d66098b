// The throttled signal's coalescing, as a script of requests and event-loop
// passes per case. Only what machine speed cannot change is asserted: counts
// right after a request (none inside emitSignal), after one loop pass, after
// waiting for what must come, and after a quiet spell in which nothing more
// may come. How late an emission comes is a benchmark's business.
#include "counter.h"
#include "qt_wait.h"

#include "core/qtutils_throttled_signal.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int interval_ms = 100;

enum class act {
    request,  // one emitSignal()
    burst,    // 1,000 emitSignal() calls without returning to the loop
    input,    // one emission of a signal connected with connectInput
    pass,     // one pass of the event loop
    wait,     // run the loop until the expected count is reached
    quiet,    // run the loop for three intervals
    destroy,  // delete the throttled signal
};

struct step {
    act what;
    int expected;  // emissions counted after the step
};

struct throttle_case {
    const char* name;
    bool delayed;
    std::vector<step> script;
};

const throttle_case cases[] = {
    {"delayed_burst_emits_once", true, {{act::burst, 0}, {act::wait, 1}, {act::quiet, 1}}},
    {"delayed_request_after_emission_starts_new_interval",
     true,
     {{act::request, 0}, {act::wait, 1}, {act::request, 1}, {act::wait, 2}, {act::quiet, 2}}},
    {"immediate_single_request_on_next_pass_only", false, {{act::request, 0}, {act::pass, 1}, {act::quiet, 1}}},
    {"immediate_request_during_interval_emitted_at_its_end",
     false,
     {{act::request, 0}, {act::pass, 1}, {act::request, 1}, {act::wait, 2}, {act::quiet, 2}}},
    {"immediate_burst_keeps_its_last_request", false, {{act::burst, 0}, {act::pass, 1}, {act::wait, 2}, {act::quiet, 2}}},
    {"immediate_requests_through_input_connection",
     false,
     {{act::input, 0}, {act::input, 0}, {act::pass, 1}, {act::wait, 2}, {act::quiet, 2}}},
    {"delayed_destroyed_while_interval_runs", true, {{act::request, 0}, {act::destroy, 0}, {act::quiet, 0}}},
    {"immediate_destroyed_before_next_pass", false, {{act::request, 0}, {act::destroy, 0}, {act::quiet, 0}}},
    {"immediate_destroyed_with_request_pending",
     false,
     {{act::request, 0}, {act::pass, 1}, {act::request, 1}, {act::destroy, 1}, {act::quiet, 1}}},
};

void PrintTo(const throttle_case& c, std::ostream* out)
{
    *out << c.name;
}

class ThrottledSignalCases : public ::testing::TestWithParam<throttle_case> {};

TEST_P(ThrottledSignalCases, FollowsScript)
{
    const throttle_case& c = GetParam();
    qt_test::Counter receiver;
    qt_test::Counter source;
    auto throttle = std::make_unique<QtUtils::ThrottledSignal>(interval_ms, c.delayed);
    // A direct connection: an emission inside emitSignal would be counted at once.
    throttle->connectOutput(&receiver, SLOT(hit()));
    throttle->connectInput(&source, SIGNAL(fired()));

    int index = 0;
    for (const step& s : c.script) {
        switch (s.what) {
        case act::request:
            throttle->emitSignal();
            break;
        case act::burst:
            for (int i = 0; i < 1000; ++i)
                throttle->emitSignal();
            break;
        case act::input:
            emit source.fired();
            break;
        case act::pass:
            QCoreApplication::processEvents();
            break;
        case act::wait:
            qt_test::waitUntil([&] { return receiver.count >= s.expected; });
            break;
        case act::quiet:
            qt_test::runFor(3 * interval_ms);
            break;
        case act::destroy:
            throttle.reset();
            break;
        }
        EXPECT_EQ(receiver.count, s.expected) << "after step " << index;
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(Script, ThrottledSignalCases, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
