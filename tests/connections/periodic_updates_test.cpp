// The periodic update check on the runtime's wall-clock hook: when a recheck
// asks the servers, what it stores, and how long it waits for the next one.
#include "seam.h"

#include "base/bruk_time.h"
#include "model/tovani_updates.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using KvoTovani::Updates;

// Times here are in milliseconds, as the clock hook and the timer intervals count them.
constexpr long long minute = 60000;
constexpr long long start = 1'800'000'000'000;
constexpr int maxTimer = std::numeric_limits<int>::max();

// The member `updates` is constructed with the fixture, before SetUp() clears the settings and
// swaps the clock. The tests therefore set up their state first and then call recheck() or
// setPeriodic() themselves.
class PeriodicUpdates : public testing::Test {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        m_clock = bruk::x_absolute_time;
        // The hook is a plain function pointer, so this lambda can capture nothing, which is why
        // `now` is a static member. Being static, it keeps its value between tests and has to be
        // set back to `start` here.
        bruk::x_absolute_time = [] { return now; };
        now = start;
    }
    void TearDown() override { bruk::x_absolute_time = m_clock; }

    static void store(const char* key, const QVariant& value)
    {
        KvoTovani::settingsStore()->setValue(QString::fromLatin1(key), value);
    }
    static QVariant stored(const char* key) { return KvoTovani::settingsStore()->value(QString::fromLatin1(key)); }

    static inline long long now = 0;
    int checks = 0;
    Updates updates{[this] { ++checks; }};

private:
    long long (*m_clock)() = nullptr;
};

// The interval comes from the constructor alone: no recheck was called and the event loop has not
// run.
TEST_F(PeriodicUpdates, TheFirstRecheckComesTwentySecondsAfterStart)
{
    EXPECT_EQ(updates.armedInterval(), 20000);
    EXPECT_EQ(checks, 0);
}

struct RecheckCase {
    const char* name;
    std::optional<QVariant> last;  // "updates_auto_last"; absent when empty
    std::optional<QVariant> interval;  // "updates_auto_interval"; absent when empty
    bool enabled;
    bool checks;
    // Milliseconds until the next recheck, or -1 when no timer is pending.
    int armed;
};

class OneRecheck : public PeriodicUpdates, public testing::WithParamInterface<RecheckCase> {};

TEST_P(OneRecheck, ChecksWhenTheIntervalHasPassedAndArmsAFifthOfIt)
{
    const RecheckCase& c = GetParam();
    if (c.last)
        store("updates_auto_last", *c.last);
    if (c.interval)
        store("updates_auto_interval", *c.interval);
    store("updates_auto_enabled", c.enabled);
    // Read after the stores, so a case without a check proves that recheck() leaves the value as
    // it was, even when it is absent.
    const QVariant before = stored("updates_auto_last");

    updates.recheck();

    EXPECT_EQ(checks, c.checks ? 1 : 0);
    if (c.checks)
        EXPECT_EQ(stored("updates_auto_last").toLongLong(), start);
    else
        EXPECT_EQ(stored("updates_auto_last"), before);
    EXPECT_EQ(updates.armedInterval(), c.armed);
}

// Without a stored interval 60 minutes apply: 3,600,000 / 5 arms 720,000. A check is due once the
// full interval has passed, equality included, and also when the last time is unreadable or lies
// in the future. Intervals below one minute count as one, so 59,000 ms is too early and 60,000 / 5
// arms 12,000. A fifth of 999,999,999 minutes is about 1.2e13 ms, more than an int holds, and is
// capped at `maxTimer`.
const RecheckCase recheckCases[] = {
    {"FirstRun", {}, {}, true, true, 720000},
    {"GarbledLastTime", QVariant(QStringLiteral("soon")), {}, true, true, 720000},
    {"EmptyLastTime", QVariant(QString()), {}, true, true, 720000},
    {"ThirtyMinutesAgo", start - 30 * minute, {}, true, false, 720000},
    {"SixtyMinutesAgo", start - 60 * minute, {}, true, true, 720000},
    {"OneHourAhead", start + 60 * minute, {}, true, true, 720000},
    {"Disabled", {}, {}, false, false, -1},
    {"IntervalOne", start - minute, 1, true, true, 12000},
    {"IntervalZeroActsAsOne", start - 59000, 0, true, false, 12000},
    {"NegativeIntervalActsAsOne", start - minute, -5, true, true, 12000},
    {"LongestIntervalArmsTheLongestTimer", start, 999999999, true, false, maxTimer},
};

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, OneRecheck, testing::ValuesIn(recheckCases),
                         [](const testing::TestParamInfo<RecheckCase>& row) { return std::string(row.param.name); });

TEST_F(PeriodicUpdates, TheFifthRecheckAfterACheckChecksAgain)
{
    updates.recheck();
    ASSERT_EQ(checks, 1);
    // Four rechecks reach 48 minutes, short of the default 60; the fifth lands on exactly 60 and
    // is due.
    for (int recheck = 1; recheck <= 4; ++recheck) {
        now += 12 * minute;
        updates.recheck();
        EXPECT_EQ(checks, 1) << "recheck " << recheck;
    }
    now += 12 * minute;
    updates.recheck();
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(stored("updates_auto_last").toLongLong(), now);
}

TEST_F(PeriodicUpdates, SetPeriodicStoresAndRechecksFromTheEventLoop)
{
    updates.setPeriodic(true, 30);
    EXPECT_EQ(stored("updates_auto_interval").toInt(), 30);
    EXPECT_TRUE(stored("updates_auto_enabled").toBool());
    EXPECT_EQ(checks, 0) << "nothing is checked inside the call";
    // No last time is stored yet, so the recheck run by the event loop finds a check due.
    ASSERT_TRUE(connections_test::waitFor([&] { return checks == 1; }));
    EXPECT_EQ(updates.armedInterval(), 30 * 12000);

    // Turning it off cancels the pending timer on that recheck.
    updates.setPeriodic(false, 30);
    ASSERT_TRUE(connections_test::waitFor([&] { return updates.armedInterval() == -1; }));
    // Both start out different from the expected values, so the test passes only if periodic()
    // writes them.
    bool enabled = true;
    int minutes = 0;
    updates.periodic(enabled, minutes);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(minutes, 30);

    // On again after the interval has passed: it checks at once.
    now += 30 * minute;
    // The last check was stored at `start`, and the clock now stands exactly 30 minutes later.
    updates.setPeriodic(true, 30);
    ASSERT_TRUE(connections_test::waitFor([&] { return checks == 2; }));
}

TEST_F(PeriodicUpdates, ALongIntervalNeitherFiresAtOnceNorLoops)
{
    store("updates_auto_interval", 999999999);
    // With the last check at the present moment none is due, so a count above zero could only come
    // from a recheck that went wrong.
    store("updates_auto_last", start);
    updates.recheck();
    connections_test::settle();
    auto* pending = updates.findChild<QTimer*>();
    ASSERT_NE(pending, nullptr);
    // Gives a timer whose interval had overflowed to something short the chance to fire before the
    // checks below.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(updates.findChild<QTimer*>(), pending) << "the timer was not re-armed";
    EXPECT_TRUE(pending->isActive());
    EXPECT_EQ(pending->interval(), maxTimer);
    EXPECT_EQ(checks, 0);
}

}  // namespace
