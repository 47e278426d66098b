// The schedule enforcer on the seam, on a clock of its own: which passes
// switch a connection's chosen status, which leave it, and the exact debug
// lines each pass writes.
#include "seam.h"

#include "model/tovani_schedule.h"
#include "model/tovani_schedule_enforcer.h"
#include "support/qt_message_capture.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QStringList>
#include <QtCore/QTime>
#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using KvoTovani::EnsureSchedule;
using Status = KvoTovani::ConnectionState::Status;

// 2026-12-14 is a Monday.
QDateTime monday(int hour, int minute = 0)
{
    // Local time on one fixed day, so the results do not depend on the day the tests run. Days in
    // rules count from Monday as 1, which puts each moment inside "1-5".
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute));
}

// One rule is days, an equals sign and a span of hours. The rows place 07:59 and 16:01 outside
// this one.
const QString weekdays = QStringLiteral("1-5=08:00-16:00");
// The log line of a first change, when the enforcer does not hold a rule yet: an empty rule is
// written as "0=-".
const char* const opening = "Current schedule rule: \"0=-\"";

// One step of a case: the time and settings before the pass, then the status and the exact log
// lines after it. An empty log means that the pass must write none of the enforcer's lines.
struct Pass {
    QDateTime moment;
    QString ownRules;  // the connection's own rule text
    bool serverSet = false;  // "scheduleDomain": the server's set is in force
    std::optional<Status> byHand;  // set by the supporter before the pass
    Status expected;
    QStringList log;
};

// All passes of a case run on the same enforcer, so each one starts from the rule that the one
// before left in force.
struct EnforcementCase {
    const char* name;
    Status initial;
    QString serverRules;
    std::vector<Pass> passes;
};

class Enforcement : public testing::TestWithParam<EnforcementCase> {
protected:
    void SetUp() override
    {
        connections_test::clearSettings();
        registry = connections_test::makeRegistry();
        // The helper needs the registry in its constructor, so it sits in an optional and is
        // filled here. It is declared after the registry and is therefore destroyed before it.
        seam.emplace(*registry, 1);
    }

    void apply(const Pass& pass)
    {
        moment = pass.moment;
        // The flag picks the rule set in force: the connection's own when false, the server's when
        // true. The own rules are written in either case, so a row can change both together.
        seam->connection->scheduleDomain = pass.serverSet;
        seam->connection->scheduleSettings->rules = KvoTovani::scheduledHoursFromString(pass.ownRules);
        if (pass.byHand)
            registry->setStatus(seam->id, *pass.byHand);
        // Cleared last, because setting the status by hand may write lines too, and those do not
        // belong to the pass.
        capture.clear();
    }

    // The enforcer's lines among everything written while the pass ran.
    QStringList enforcerLines() const
    {
        QStringList out;
        for (const QString& line : capture.lines()) {
            if (line.startsWith(QLatin1String("Current schedule rule:")) ||
                line.startsWith(QLatin1String("Setting status to")) ||
                line.startsWith(QLatin1String("Removing current schedule rule:")))
                out << line;
        }
        return out;
    }

    std::unique_ptr<KvoTovani::Connections> registry;
    std::optional<connections_test::SeamConnection> seam;
    test_support::QtMessageCapture capture;
    // The enforcer's clock reads this member, so a new value in apply() moves the time for the
    // next pass.
    QDateTime moment;
};

TEST_P(Enforcement, SwitchesOnlyAtChangesOfTheRuleInForce)
{
    const EnforcementCase& c = GetParam();
    seam->state->status = c.initial;
    // The server's rules go into the model, apart from the connection's own, and stay the same for
    // the whole case.
    seam->state->m_scheduleSettings->rules = KvoTovani::scheduledHoursFromString(c.serverRules);

    // Local to the test body, so it is gone before the fixture destroys the registry it refers to.
    std::unique_ptr<EnsureSchedule> enforcer;
    for (std::size_t index = 0; index < c.passes.size(); ++index) {
        const Pass& pass = c.passes[index];
        // Must come before the enforcer is made, because the constructor already runs the first
        // pass and needs the time, the rules and the status. Later passes are started by check().
        apply(pass);
        if (enforcer)
            enforcer->check();
        else
            enforcer = std::make_unique<EnsureSchedule>(*registry, [this] { return moment; });
        EXPECT_EQ(seam->state->status, pass.expected) << "pass " << index;
        EXPECT_EQ(enforcerLines(), pass.log) << "pass " << index;
    }
}

// A change of rule writes the rule held until then, followed by the switch with the new rule.
QStringList toAvailable(const char* before, const char* rule)
{
    return {QString::fromLatin1(before),
            QStringLiteral("Setting status to available, schedule rule: \"%1\"").arg(QLatin1String(rule))};
}

// Unavailable in the log stands for the status Invisible, not Offline.
QStringList toUnavailable(const char* before)
{
    return {QString::fromLatin1(before), QStringLiteral("Setting status to unavailable")};
}

// Only a change of the rule in force switches the status. In the row with hand-set statuses, busy
// set at 10:00 stays, because the rule is the same as at 9:00. At 16:01 the period is over and the
// status becomes invisible, and available set by hand at 17:00 stays again. Two adjacent rules
// count as a change at 12:00, though both mean available. An offline connection still logs the
// change but is not switched. Taking the rules away clears the held rule, so the next pass with
// rules starts from "0=-" again.
const EnforcementCase enforcementCases[] = {
    {"StartInsideAPeriodMakesUnavailableAvailable",
     Status::Invisible,
     {},
     {{monday(9), weekdays, false, {}, Status::Available, toAvailable(opening, "1-5=08:00-16:00")}}},
    {"StartOutsideEveryPeriodMakesAvailableUnavailable",
     Status::Available,
     {},
     {{monday(17), weekdays, false, {}, Status::Invisible, toUnavailable(opening)}}},
    {"StartOutsideEveryPeriodMakesBusyUnavailable",
     Status::Busy,
     {},
     {{monday(7, 59), weekdays, false, {}, Status::Invisible, toUnavailable(opening)}}},
    {"StartInsideAPeriodLeavesAvailable",
     Status::Available,
     {},
     {{monday(9), weekdays, false, {}, Status::Available, {opening}}}},
    {"HandSetStatusesStayUntilTheNextChange",
     Status::Invisible,
     {},
     {{monday(9), weekdays, false, {}, Status::Available, toAvailable(opening, "1-5=08:00-16:00")},
      {monday(10), weekdays, false, Status::Busy, Status::Busy, {}},
      {monday(16, 1),
       weekdays,
       false,
       {},
       Status::Invisible,
       toUnavailable("Current schedule rule: \"1-5=08:00-16:00\"")},
      {monday(17), weekdays, false, Status::Available, Status::Available, {}}}},
    {"AdjacentRulesAreAChange",
     Status::Invisible,
     {},
     {{monday(9),
       "1-5=08:00-11:59;1-5=12:00-16:00",
       false,
       {},
       Status::Available,
       toAvailable(opening, "1-5=08:00-11:59")},
      {monday(10), "1-5=08:00-11:59;1-5=12:00-16:00", false, Status::Invisible, Status::Invisible, {}},
      {monday(12),
       "1-5=08:00-11:59;1-5=12:00-16:00",
       false,
       {},
       Status::Available,
       toAvailable("Current schedule rule: \"1-5=08:00-11:59\"", "1-5=12:00-16:00")}}},
    {"LeavingTheScheduleKeepsTheStatus",
     Status::Invisible,
     {},
     {{monday(9), weekdays, false, {}, Status::Available, toAvailable(opening, "1-5=08:00-16:00")},
      {monday(9, 30), {}, false, {}, Status::Available, {"Removing current schedule rule: \"1-5=08:00-16:00\""}},
      {monday(17), {}, false, {}, Status::Available, {}}}},
    {"LeavingOutsideEveryPeriodLogsNothing",
     Status::Available,
     {},
     {{monday(17), weekdays, false, {}, Status::Invisible, toUnavailable(opening)},
      {monday(17), {}, false, Status::Available, Status::Available, {}}}},
    {"TheFlagBringsInTheServerSet",
     Status::Invisible,
     weekdays,
     {{monday(9), {}, false, {}, Status::Invisible, {}},
      {monday(9), {}, true, {}, Status::Available, toAvailable(opening, "1-5=08:00-16:00")}}},
    {"AnOfflineConnectionIsNeverSwitched",
     Status::Offline,
     {},
     {{monday(9), weekdays, false, {}, Status::Offline, {opening}},
      {monday(17), weekdays, false, {}, Status::Offline, {"Current schedule rule: \"1-5=08:00-16:00\""}}}},
    // Days 8 to 3 wrap over the end of the week and cover Monday to Wednesday.
    {"ARuleWithDaysOutsideTheWeekIsStillARule",
     Status::Invisible,
     {},
     {{monday(9), "8-3=08:00-16:00", false, {}, Status::Available, toAvailable(opening, "8-3=08:00-16:00")},
      {monday(10), "8-3=08:00-16:00", false, {}, Status::Available, {}},
      {monday(10), {}, false, {}, Status::Available, {"Removing current schedule rule: \"8-3=08:00-16:00\""}},
      {monday(11), "8-3=08:00-16:00", false, Status::Invisible, Status::Available,
       toAvailable(opening, "8-3=08:00-16:00")}}},
    {"RulesThatDoNotParseLeaveNoSchedule",
     Status::Available,
     {},
     {{monday(17), "x=08:00-16:00;1-5=8-16;1-5=08:00-16:00=x", false, {}, Status::Available, {}}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, Enforcement, testing::ValuesIn(enforcementCases),
                         [](const testing::TestParamInfo<EnforcementCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(EnforcementTimer, PassesRepeatEvery9973Milliseconds)
{
    connections_test::clearSettings();
    auto registry = connections_test::makeRegistry();
    // Made without a clock argument, unlike in the table test. Only the timer is of interest here,
    // not what a pass does.
    EnsureSchedule enforcer(*registry);
    // Finds the timer as a child object of the enforcer, which also means that it is destroyed
    // together with it. It must repeat, as a single-shot timer would give one more pass and then
    // stop.
    const auto* timer = enforcer.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 9973);
}

}  // namespace
