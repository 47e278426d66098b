// The idle watcher with an injected idle source: the check rule, the timer it
// leaves behind, unreadable idle times, and 64-bit idle times.
#include "core/qtutils_useractivity.h"

#include "qt_wait.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FakeIdle : public QtUtils::IdleSource {
public:
    std::optional<int64_t> idleMilliseconds() override
    {
        ++asked;
        return idle;
    }
    std::optional<int64_t> idle = 0;
    int asked = 0;
};

TEST(UserActivity, CheckRule)
{
    const struct {
        int threshold;
        int64_t idle_ms;
        bool active;
        int next_ms;
    } cases[] = {
        {0, 0, true, -1},
        {-5, 999999, true, -1},
        {300, 100000, true, 60000},
        {300, 280000, true, 20000},
        {300, 280999, true, 20000},
        {300, 299999, true, 1000},
        {300, 300000, false, 1000},
        {300, 9000000, false, 1000},
        {1, 0, true, 1000},
        // Past 2^31 ms (24.8 days) and past 2^32 ms the user stays idle.
        {600, int64_t(1) << 31, false, 1000},
        {600, (int64_t(1) << 32) + 500, false, 1000},
        {600, -1, true, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " s, idle " << c.idle_ms << " ms");
        const QtUtils::ActivityCheck check = QtUtils::checkActivity(c.threshold, c.idle_ms);
        EXPECT_EQ(check.active, c.active);
        EXPECT_EQ(check.nextCheckMs, c.next_ms);
    }
}

struct Watched {
    Watched(int seconds, std::shared_ptr<FakeIdle> source)
        : watcher(seconds, QtUtils::UserActivity::Advanced(), source),
          spy(&watcher, &QtUtils::UserActivity::active)
    {
    }
    QTimer* timer() { return watcher.findChild<QTimer*>(); }
    QtUtils::UserActivity watcher;
    QSignalSpy spy;
};

TEST(UserActivity, FirstSignalComesFromTheLoop)
{
    auto source = std::make_shared<FakeIdle>();
    Watched w(300, source);
    EXPECT_EQ(w.spy.count(), 0);
    EXPECT_EQ(source->asked, 0);
    ASSERT_TRUE(qt_test::waitUntil([&] { return w.spy.count() == 1; }));
    EXPECT_EQ(w.spy.at(0).at(0).toBool(), true);
    EXPECT_TRUE(w.timer()->isActive());
    EXPECT_EQ(w.timer()->interval(), 60000);
}

TEST(UserActivity, ThresholdZeroReportsActiveOnceAndStops)
{
    auto source = std::make_shared<FakeIdle>();
    source->idle = int64_t(1) << 40;
    Watched w(0, source);
    ASSERT_TRUE(qt_test::waitUntil([&] { return w.spy.count() == 1; }));
    qt_test::runFor(50);
    EXPECT_EQ(w.spy.count(), 1);
    EXPECT_EQ(w.spy.at(0).at(0).toBool(), true);
    EXPECT_FALSE(w.timer()->isActive());
    EXPECT_EQ(source->asked, 0);
}

TEST(UserActivity, IdleUserIsLookedAtEverySecondAndReturnIsSeen)
{
    auto source = std::make_shared<FakeIdle>();
    source->idle = (int64_t(1) << 31) + 1000;
    Watched w(600, source);
    ASSERT_TRUE(qt_test::waitUntil([&] { return w.spy.count() == 1; }));
    EXPECT_EQ(w.spy.at(0).at(0).toBool(), false);
    EXPECT_EQ(w.timer()->interval(), 1000);
    source->idle = 10;
    w.watcher.recheck();
    EXPECT_EQ(w.spy.last().at(0).toBool(), true);
    EXPECT_EQ(w.timer()->interval(), 60000);
}

TEST(UserActivity, UnreadableIdleTimeEmitsNothingAndKeepsTheTimer)
{
    auto source = std::make_shared<FakeIdle>();
    source->idle = 280000;
    Watched w(300, source);
    ASSERT_TRUE(qt_test::waitUntil([&] { return w.spy.count() == 1; }));
    ASSERT_EQ(w.timer()->interval(), 20000);
    source->idle.reset();
    w.watcher.recheck();
    EXPECT_EQ(w.spy.count(), 1);
    EXPECT_TRUE(w.timer()->isActive());
    EXPECT_EQ(w.timer()->interval(), 20000);
}

TEST(UserActivity, NeverReadableMeansNoSignalAndNoTimer)
{
    auto source = std::make_shared<FakeIdle>();
    source->idle.reset();
    Watched w(300, source);
    ASSERT_TRUE(qt_test::waitUntil([&] { return source->asked == 1; }));
    qt_test::runFor(50);
    EXPECT_EQ(w.spy.count(), 0);
    EXPECT_FALSE(w.timer()->isActive());
}

TEST(UserActivity, OffscreenSystemSourceReadsNothing)
{
    EXPECT_FALSE(QtUtils::systemIdleSource()->idleMilliseconds());
}

TEST(UserActivity, AdvancedSettingsAreEmpty)
{
    EXPECT_FALSE(QtUtils::UserActivity::Advanced::supported());
    EXPECT_EQ(QtUtils::UserActivity::Advanced().store(), QString());
    EXPECT_EQ(QtUtils::UserActivity::Advanced(QStringLiteral("anything")).store(), QString());
}

}  // namespace
