// Schedule rules: working periods given by a range of weekdays and a range of
// times of day, with the text form in which settings and servers carry them.
//
// One rule prints as "D=hh:mm-hh:mm" or "D1-D2=hh:mm-hh:mm", weekdays written
// 1 = Monday .. 7 = Sunday; a set prints as its rules joined by ";". Rules
// compare by their text form, so a set keeps one rule per text form and
// iterates in text order. Parsing is lenient and silent: blanks around
// numbers and separators are allowed, a part that does not parse is left out
// of a set, a day outside the week is kept as it is (it then never matches),
// and an hour or minute out of range leaves that time null. A null time
// prints as nothing and a time left out reads as null, so every printed rule
// reads back to itself.
//
// Values and pure functions: safe on any thread; nothing throws but
// allocation.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QTime>
#include <QtCore/QVariant>

#include <memory>
#include <set>
#include <utility>

namespace KvoTovani {

struct ScheduleRule {
    int dayFrom = -1;  // 0 = Monday .. 6 = Sunday; -1 in the empty rule
    int dayTo = -1;  // may be below dayFrom: the range wraps over Sunday
    QTime from;  // inclusive; may be after `to`: wraps over midnight
    QTime to;  // inclusive

    // Both days within the week; the times play no part.
    bool valid() const;

    bool operator==(const ScheduleRule& other) const;
    bool operator<(const ScheduleRule& other) const;
};

using ScheduleRuleSet = std::set<ScheduleRule>;

// What a connection records as the rule in force: not under a schedule (at
// first), under one with no rule covering the moment, or the covering rule.
// "Not under a schedule" is a state of its own, so no recorded rule - not
// even one whose days lie outside the week but which still covers, such as
// the wrapping 8-3 - is ever taken for it.
class ScheduleRuleInForce {
public:
    bool underSchedule() const { return m_underSchedule; }
    // The covering rule; null when none covers or when not under a schedule.
    const ScheduleRule* rule() const { return m_rule.get(); }
    // Under a schedule from now on, with this covering rule (or none).
    void record(std::unique_ptr<ScheduleRule> rule)
    {
        m_underSchedule = true;
        m_rule = std::move(rule);
    }
    void leaveSchedule()
    {
        m_underSchedule = false;
        m_rule.reset();
    }

private:
    bool m_underSchedule = false;
    std::unique_ptr<ScheduleRule> m_rule;
};

QString scheduleRuleToString(const ScheduleRule& rule);
QString scheduledHoursToString(const ScheduleRuleSet& rules);

// True when the text parsed; `rule` then holds its values. On failure `rule`
// may hold the days already read.
bool scheduleRuleFromString(const QString& text, ScheduleRule& rule);
ScheduleRuleSet scheduledHoursFromString(const QString& text);

// A copy of the first rule in set order that covers `moment` (its local
// weekday and time of day, milliseconds included), or null.
std::unique_ptr<ScheduleRule> currentScheduleRuleAt(const ScheduleRuleSet& rules, const QDateTime& moment);
// The same for the present local moment.
std::unique_ptr<ScheduleRule> currentScheduleRule(const ScheduleRuleSet& rules);

// Milliseconds since midnight; a null time is -1, below every real time.
inline int scheduleTimeOfDay(const QTime& t)
{
    return t.isNull() ? -1 : t.msecsSinceStartOfDay();
}

// Whether `t` lies in [from, to], wrapping over midnight when from > to.
template <class Time>
bool timeCompare(const Time& t, const Time& from, const Time& to)
{
    const int now = scheduleTimeOfDay(t);
    const int start = scheduleTimeOfDay(from);
    const int stop = scheduleTimeOfDay(to);
    if (start <= stop)
        return start <= now && now <= stop;
    return now >= start || now <= stop;
}

}  // namespace KvoTovani

// The value helpers' form of a rule set (the inspector shows it): its text form.
QVariant QtUtils_makeQVariant(const KvoTovani::ScheduleRuleSet& rules);
