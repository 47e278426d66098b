// Schedule rules: the text form both ways, set order, and which rule covers a
// moment (through the clock seam; the tests run in UTC).
#include "model/tovani_schedule.h"

#include <gtest/gtest.h>

namespace {

using namespace KvoTovani;

// Rows that must not parse leave the remaining fields at zero or empty, because the test returns
// before reading them.
struct ParseCase {
    const char* name;
    QString text;
    bool parses;
    // Days are stored one lower than written: "1-5" gives 0 and 4, and a single "7" gives 6 for
    // both ends.
    int dayFrom;
    int dayTo;
    QString from;  // "hh:mm", "" for a null time
    QString to;
    QString printed;
};

class ScheduleParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ScheduleParse, ParsesAndPrints)
{
    const ParseCase& c = GetParam();
    ScheduleRule rule;
    ASSERT_EQ(scheduleRuleFromString(c.text, rule), c.parses);
    if (!c.parses)
        return;
    EXPECT_EQ(rule.dayFrom, c.dayFrom);
    EXPECT_EQ(rule.dayTo, c.dayTo);
    EXPECT_EQ(rule.from.toString(QStringLiteral("hh:mm")), c.from);
    EXPECT_EQ(rule.to.toString(QStringLiteral("hh:mm")), c.to);
    // Midnight and a missing time must stay apart: midnight prints "00:00" and is not null, while
    // a null time prints as an empty text.
    EXPECT_EQ(rule.from.isNull(), c.from.isEmpty());
    const QString printed = scheduleRuleToString(rule);
    EXPECT_EQ(printed, c.printed);
    // Parse, print, parse: the printed form is a fixed point, null times
    // included (they print as nothing, which reads back as null).
    ScheduleRule again;
    ASSERT_TRUE(scheduleRuleFromString(printed, again));
    EXPECT_EQ(scheduleRuleToString(again), printed);
    EXPECT_EQ(again, rule);
    EXPECT_EQ(again.from.isNull(), rule.from.isNull());
    EXPECT_EQ(again.to.isNull(), rule.to.isNull());
}

// The shape of the text decides whether it parses, not the range of its numbers. "1=25:00-26:70"
// parses with two null times, and "8=" keeps day 7, while "1-5=8-16" fails for want of minutes. A
// number too large for an int reads as 0: such a day is stored as -1, and such an hour gives
// 00:00, not a null time.
INSTANTIATE_TEST_SUITE_P(
    Schedule, ScheduleParse,
    testing::Values(
        ParseCase{"weekdays", "1-5=08:00-16:00", true, 0, 4, "08:00", "16:00", "1-5=08:00-16:00"},
        ParseCase{"blanks_and_one_digit", " 3 = 9 : 5 - 17 : 0 ", true, 2, 2, "09:05", "17:00", "3=09:05-17:00"},
        ParseCase{"blanks_in_day_range", " 1 - 5 =08:00-16:00", true, 0, 4, "08:00", "16:00", "1-5=08:00-16:00"},
        ParseCase{"sunday_over_midnight", "7=22:00-06:00", true, 6, 6, "22:00", "06:00", "7=22:00-06:00"},
        ParseCase{"wrapping_days", "6-1=09:00-17:00", true, 5, 0, "09:00", "17:00", "6-1=09:00-17:00"},
        ParseCase{"day_eight_kept", "8=08:00-16:00", true, 7, 7, "08:00", "16:00", "8=08:00-16:00"},
        ParseCase{"day_zero_kept", "0=08:00-16:00", true, -1, -1, "08:00", "16:00", "0=08:00-16:00"},
        ParseCase{"times_out_of_range_null", "1=25:00-26:70", true, 0, 0, "", "", "1=-"},
        ParseCase{"minute_60_null", "1=08:60-09:00", true, 0, 0, "", "09:00", "1=-09:00"},
        ParseCase{"times_left_out_null", "1=-", true, 0, 0, "", "", "1=-"},
        ParseCase{"from_left_out_null", " 2 = - 9 : 5 ", true, 1, 1, "", "09:05", "2=-09:05"},
        ParseCase{"to_left_out_null", "3=22:00-", true, 2, 2, "22:00", "", "3=22:00-"},
        ParseCase{"day_overflow_reads_zero", "99999999999=08:00-16:00", true, -1, -1, "08:00", "16:00",
                  "0=08:00-16:00"},
        ParseCase{"hour_overflow_reads_zero", "1=99999999999:00-16:00", true, 0, 0, "00:00", "16:00", "1=00:00-16:00"},
        ParseCase{"three_parts", "1-5=08:00-16:00=x", false, 0, 0, "", "", ""},
        ParseCase{"no_minutes", "1-5=8-16", false, 0, 0, "", "", ""},
        ParseCase{"day_not_a_number", "x=08:00-16:00", false, 0, 0, "", "", ""},
        ParseCase{"three_days", "1-2-3=08:00-16:00", false, 0, 0, "", "", ""},
        ParseCase{"no_equals", "1-5", false, 0, 0, "", "", ""}, ParseCase{"empty", "", false, 0, 0, "", "", ""},
        ParseCase{"negative_day", "-1=08:00-16:00", false, 0, 0, "", "", ""},
        ParseCase{"seconds_not_allowed", "1=08:00:00-16:00", false, 0, 0, "", "", ""},
        ParseCase{"hour_without_minutes", "1=08:-16:00", false, 0, 0, "", "", ""},
        ParseCase{"no_dash", "1=08:00", false, 0, 0, "", "", ""}),
    [](const testing::TestParamInfo<ParseCase>& tp) { return std::string(tp.param.name); });

// Parsing and validity are separate questions: "8=08:00-16:00" parses, yet its day 7 lies outside
// 0 to 6. A range that wraps, such as "7-1" stored as 6 and 0, is valid.
TEST(ScheduleRuleValue, EmptyRuleAndValidity)
{
    const ScheduleRule empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(scheduleRuleToString(empty), QStringLiteral("0=-"));
    ScheduleRule rule;
    ASSERT_TRUE(scheduleRuleFromString(QStringLiteral("8=08:00-16:00"), rule));
    EXPECT_FALSE(rule.valid());
    ASSERT_TRUE(scheduleRuleFromString(QStringLiteral("7-1=08:00-16:00"), rule));
    EXPECT_TRUE(rule.valid());
}

// 08:00:00 and 08:00:30 both print as "08:00", so the rules are equal and neither sorts before the
// other. A set ordered this way therefore keeps only one of them.
TEST(ScheduleRuleValue, EqualityIgnoresWhatTheTextFormDoesNotShow)
{
    ScheduleRule a;
    a.dayFrom = a.dayTo = 0;
    a.from = QTime(8, 0, 0);
    a.to = QTime(16, 0, 0);
    ScheduleRule b = a;
    b.from = QTime(8, 0, 30);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);
}

// The order compares values without formatting them, yet must be the text
// forms' order exactly: every pair of these rules compares as their texts do
// (days past 9, below 1 and far out, wrapped ranges, null times, seconds).
TEST(ScheduleRuleValue, OrderAndEqualityAreThoseOfTheTextForms)
{
    // Builds rules from raw values, so the table can hold ones that no text gives, such as times
    // with seconds or days below -1.
    const auto rule = [](int from, int to, QTime start, QTime end) {
        ScheduleRule r;
        r.dayFrom = from;
        r.dayTo = to;
        r.from = start;
        r.to = end;
        return r;
    };
    const QTime eight(8, 0);
    const QTime nine(9, 5);
    const ScheduleRule rules[] = {
        rule(0, 0, eight, nine),
        rule(0, 4, eight, nine),
        rule(0, 4, QTime(), nine),
        rule(0, 4, eight, QTime()),
        rule(0, 4, QTime(8, 0, 59), nine),
        rule(0, 8, eight, nine),
        rule(9, 9, eight, nine),
        rule(10, 1, eight, nine),
        rule(1, 10, eight, nine),
        rule(-1, -1, QTime(), QTime()),
        rule(-5, 3, eight, nine),
        rule(3, -5, eight, nine),
        // The largest day a text can give.
        rule(2147483646, 2147483646, QTime(23, 59), QTime(0, 0)),
        rule(6, 0, QTime(22, 0), QTime(6, 0)),
    };
    // All 14 by 14 ordered pairs run, each rule against itself included. Comparing days as numbers
    // would fail: day 9 prints as "10" and day 1 as "2", and "10" sorts first as text. Likewise
    // "1-5=" comes before "1=", because '-' sorts below '='.
    for (const ScheduleRule& a : rules) {
        for (const ScheduleRule& b : rules) {
            const QString ta = scheduleRuleToString(a);
            const QString tb = scheduleRuleToString(b);
            EXPECT_EQ(a < b, ta < tb) << ta.toStdString() << " < " << tb.toStdString();
            EXPECT_EQ(a == b, ta == tb) << ta.toStdString() << " == " << tb.toStdString();
        }
    }
}

struct SetCase {
    const char* name;
    QString text;
    QString printed;
    // The number of rules left after unreadable parts are skipped and rules with the same text are
    // merged.
    std::size_t count;
};

class ScheduleSet : public testing::TestWithParam<SetCase> {};

TEST_P(ScheduleSet, ParsesInTextOrderWithoutDuplicates)
{
    const SetCase& c = GetParam();
    const ScheduleRuleSet rules = scheduledHoursFromString(c.text);
    EXPECT_EQ(rules.size(), c.count);
    EXPECT_EQ(scheduledHoursToString(rules), c.printed);
    EXPECT_EQ(scheduledHoursToString(scheduledHoursFromString(c.printed)), c.printed);
    // As a variant, the set is its printed text, not a list of rules.
    EXPECT_EQ(QtUtils_makeQVariant(rules), QVariant(c.printed));
}

// In the sorted row, "8:00" is first normalised to "08:00"; then "1-5=" precedes "1=", and "6="
// comes last, whatever the input order. In the last row "x", the empty part and "1-5=8-16" are
// dropped without losing the good rule between them.
INSTANTIATE_TEST_SUITE_P(Schedule, ScheduleSet,
                         testing::Values(SetCase{"empty", "", "", 0}, SetCase{"only_separators", ";;", "", 0},
                                         SetCase{"sorted_by_text", "6=10:00-12:00;1-5=08:00-16:00;1=8:00-16:00",
                                                 "1-5=08:00-16:00;1=08:00-16:00;6=10:00-12:00", 3},
                                         SetCase{"same_text_once", "1=08:00-16:00;1=8:00-16:00", "1=08:00-16:00", 1},
                                         SetCase{"bad_parts_skipped", "x;1=08:00-16:00;;1-5=8-16", "1=08:00-16:00", 1}),
                         [](const testing::TestParamInfo<SetCase>& tp) { return std::string(tp.param.name); });

TEST(ScheduleSetText, ARuleWithNullTimesReadsBackAndCoversTheSame)
{
    // A null start counts as before midnight, so "1=-16:00" covers Monday
    // morning; a store and reload must not drop it.
    const ScheduleRuleSet rules = scheduledHoursFromString(QStringLiteral("1=25:00-26:70;1=08:60-16:00;2=08:00-09:00"));
    const QString printed = scheduledHoursToString(rules);
    // "1=-" comes first because it is a prefix of "1=-16:00". Impossible times have become null
    // ones, so nothing of "25:00" or "08:60" is left in the text.
    EXPECT_EQ(printed, QStringLiteral("1=-;1=-16:00;2=08:00-09:00"));
    const ScheduleRuleSet reread = scheduledHoursFromString(printed);
    EXPECT_EQ(scheduledHoursToString(reread), printed);
    const QDateTime mondayMorning(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC);
    const auto before = currentScheduleRuleAt(rules, mondayMorning);
    const auto after = currentScheduleRuleAt(reread, mondayMorning);
    // Both pointers are checked before they are dereferenced. At 10:00 on Monday "1=-" covers
    // nothing although it comes first, so the search goes on to "1=-16:00".
    ASSERT_TRUE(before && after);
    EXPECT_EQ(scheduleRuleToString(*after), QStringLiteral("1=-16:00"));
    EXPECT_EQ(*after, *before);
}

struct MatchCase {
    const char* name;
    QString rules;
    QDateTime moment;  // UTC, the local zone of the tests
    QString covering;  // "" when no rule covers the moment
};

class ScheduleMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(ScheduleMatch, FirstCoveringRuleInSetOrder)
{
    const MatchCase& c = GetParam();
    const std::unique_ptr<ScheduleRule> rule = currentScheduleRuleAt(scheduledHoursFromString(c.rules), c.moment);
    // No covering rule is a null pointer, turned here into the empty text that the table uses for
    // it.
    EXPECT_EQ(rule ? scheduleRuleToString(*rule) : QString(), c.covering);
}

// 2024-01-01 is a Monday.
QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    // Builds a local time, which the rules are matched against. Day 1 is Monday, 2 Tuesday, 5
    // Friday, 6 Saturday and 7 Sunday.
    return QDateTime(QDate(2024, 1, day), QTime(h, m, s, ms));
}

// A rule's days are matched against the moment's own weekday, even when its hours pass midnight.
// "1=22:00-06:00" thus covers Monday 05:00 and Monday 23:00, but not Tuesday 01:00. Both ends are
// inclusive to the millisecond: with an end of 16:00, 16:00:00.000 is covered and 16:00:00.500 is
// not. When several rules cover a moment, the first in text order wins, so "1-5=" goes before
// "1=".
INSTANTIATE_TEST_SUITE_P(
    Schedule, ScheduleMatch,
    testing::Values(MatchCase{"weekend_wrap_saturday", "6-1=09:00-17:00", at(6, 10, 0), "6-1=09:00-17:00"},
                    MatchCase{"weekend_wrap_sunday", "6-1=09:00-17:00", at(7, 10, 0), "6-1=09:00-17:00"},
                    MatchCase{"weekend_wrap_monday", "6-1=09:00-17:00", at(1, 10, 0), "6-1=09:00-17:00"},
                    MatchCase{"weekend_wrap_not_tuesday", "6-1=09:00-17:00", at(2, 10, 0), ""},
                    MatchCase{"night_monday_late", "1=22:00-06:00", at(1, 23, 0), "1=22:00-06:00"},
                    MatchCase{"night_monday_early", "1=22:00-06:00", at(1, 5, 0), "1=22:00-06:00"},
                    MatchCase{"night_not_tuesday_early", "1=22:00-06:00", at(2, 1, 0), ""},
                    MatchCase{"end_inclusive", "1=08:00-16:00", at(1, 16, 0, 0, 0), "1=08:00-16:00"},
                    MatchCase{"end_half_second_late", "1=08:00-16:00", at(1, 16, 0, 0, 500), ""},
                    MatchCase{"start_inclusive", "1=08:00-16:00", at(1, 8, 0), "1=08:00-16:00"},
                    MatchCase{"single_minute_first_ms", "1=16:00-16:00", at(1, 16, 0, 0, 0), "1=16:00-16:00"},
                    MatchCase{"single_minute_second_ms", "1=16:00-16:00", at(1, 16, 0, 0, 1), ""},
                    MatchCase{"first_in_set_order", "1-5=08:00-16:00;1=07:00-18:00", at(1, 9, 0), "1-5=08:00-16:00"},
                    MatchCase{"second_when_first_does_not_cover", "1-5=08:00-16:00;1=07:00-18:00", at(1, 17, 0),
                              "1=07:00-18:00"},
                    MatchCase{"days_independent_of_night", "1-5=22:00-06:00", at(6, 1, 0), ""},
                    MatchCase{"days_independent_of_night_friday", "1-5=22:00-06:00", at(5, 1, 0), "1-5=22:00-06:00"},
                    MatchCase{"day_out_of_week_never", "8=00:00-23:59", at(7, 12, 0), ""},
                    MatchCase{"null_times_never", "1=25:00-26:70", at(1, 0, 0), ""},
                    MatchCase{"sunday_is_seven", "7=00:00-23:59", at(7, 12, 0), "7=00:00-23:59"},
                    MatchCase{"empty_set", "", at(1, 12, 0), ""}),
    [](const testing::TestParamInfo<MatchCase>& tp) { return std::string(tp.param.name); });

// Two rules are needed to fill a day. The first ends at 23:59:00.000, and the second runs over
// midnight from 23:59 to 00:00, covering the rest of that last minute. With the first alone, the
// test would fail when run during that minute.
TEST(ScheduleMatchNow, UsesTheLocalClock)
{
    // Every day, all day long: covers whatever the present moment is.
    const ScheduleRuleSet rules = scheduledHoursFromString(QStringLiteral("1-7=00:00-23:59;1-7=23:59-00:00"));
    EXPECT_NE(currentScheduleRule(rules), nullptr);
    EXPECT_EQ(currentScheduleRule({}), nullptr);
}

}  // namespace
