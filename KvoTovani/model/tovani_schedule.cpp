#include "model/tovani_schedule.h"

#include <QtCore/QStringList>
#include <QtCore5Compat/QRegExp>

#include <array>
#include <cstddef>
#include <string_view>

namespace KvoTovani {
namespace {

QString timeToText(const QTime& t)
{
    return t.toString(QStringLiteral("hh:mm"));
}

// An hour or minute out of range gives a null time, not an error; so does a
// time left out, which is how a null time prints.
QTime timeFrom(const QString& hours, const QString& minutes)
{
    if (hours.isEmpty())
        return QTime();
    const int h = hours.toInt();
    const int m = minutes.toInt();
    return QTime::isValid(h, m, 0, 0) ? QTime(h, m, 0, 0) : QTime();
}

// A rule's text form in ASCII, written without allocating: sets of rules are
// sorted by it, and formatting QStrings for every comparison held the GUI
// thread for seconds with a large set.
class RuleKey {
public:
    explicit RuleKey(const ScheduleRule& rule)
    {
        number(static_cast<long long>(rule.dayFrom) + 1);
        if (rule.dayFrom != rule.dayTo) {
            put('-');
            number(static_cast<long long>(rule.dayTo) + 1);
        }
        put('=');
        time(rule.from);
        put('-');
        time(rule.to);
    }

    std::string_view view() const { return {m_text.data(), m_size}; }

private:
    void put(char c) { m_text[m_size++] = c; }
    void number(long long value)
    {
        if (value < 0) {
            put('-');
            value = -value;
        }
        char digits[20];
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0)
            put(digits[--count]);
    }
    // As QTime's "hh:mm"; a time that is not valid formats as nothing.
    void time(const QTime& t)
    {
        if (!t.isValid())
            return;
        put(static_cast<char>('0' + t.hour() / 10));
        put(static_cast<char>('0' + t.hour() % 10));
        put(':');
        put(static_cast<char>('0' + t.minute() / 10));
        put(static_cast<char>('0' + t.minute() % 10));
    }

    // Two days of at most 12 characters, three separators, two times of 5.
    std::array<char, 40> m_text{};
    std::size_t m_size = 0;
};

bool dayCovered(const ScheduleRule& rule, int weekday)
{
    if (rule.dayFrom <= rule.dayTo)
        return rule.dayFrom <= weekday && weekday <= rule.dayTo;
    return weekday >= rule.dayFrom || weekday <= rule.dayTo;
}

}  // namespace

bool ScheduleRule::valid() const
{
    return dayFrom >= 0 && dayFrom <= 6 && dayTo >= 0 && dayTo <= 6;
}

bool ScheduleRule::operator==(const ScheduleRule& other) const
{
    return RuleKey(*this).view() == RuleKey(other).view();
}

bool ScheduleRule::operator<(const ScheduleRule& other) const
{
    // The text form is ASCII, so its byte order is its UTF-16 order.
    return RuleKey(*this).view() < RuleKey(other).view();
}

QString scheduleRuleToString(const ScheduleRule& rule)
{
    const QString days = rule.dayFrom == rule.dayTo ? QString::number(rule.dayFrom + 1)
                                                    : QStringLiteral("%1-%2").arg(rule.dayFrom + 1).arg(rule.dayTo + 1);
    return days + QStringLiteral("=%1-%2").arg(timeToText(rule.from), timeToText(rule.to));
}

QString scheduledHoursToString(const ScheduleRuleSet& rules)
{
    QStringList parts;
    for (const ScheduleRule& rule : rules)
        parts << scheduleRuleToString(rule);
    return parts.join(QLatin1Char(';'));
}

bool scheduleRuleFromString(const QString& text, ScheduleRule& rule)
{
    const QStringList parts = text.split(QLatin1Char('='));
    if (parts.size() != 2)
        return false;

    QRegExp oneDay(QStringLiteral("\\s*([0-9]+)\\s*"));
    QRegExp dayRange(QStringLiteral("\\s*([0-9]+)\\s*-\\s*([0-9]+)\\s*"));
    if (oneDay.exactMatch(parts[0])) {
        rule.dayFrom = rule.dayTo = oneDay.cap(1).toInt() - 1;
    } else if (dayRange.exactMatch(parts[0])) {
        rule.dayFrom = dayRange.cap(1).toInt() - 1;
        rule.dayTo = dayRange.cap(2).toInt() - 1;
    } else {
        return false;
    }

    // Either time may be left out, so that a rule with a null time reads back
    // from its own text and keeps what it covers through a store and reload.
    QRegExp times(
        QStringLiteral("\\s*(?:([0-9]+)\\s*:\\s*([0-9]+))?\\s*-\\s*(?:([0-9]+)\\s*:\\s*([0-9]+))?\\s*"));
    if (!times.exactMatch(parts[1]))
        return false;
    rule.from = timeFrom(times.cap(1), times.cap(2));
    rule.to = timeFrom(times.cap(3), times.cap(4));
    return true;
}

ScheduleRuleSet scheduledHoursFromString(const QString& text)
{
    ScheduleRuleSet rules;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        ScheduleRule rule;
        if (scheduleRuleFromString(part, rule))
            rules.insert(rule);
    }
    return rules;
}

std::unique_ptr<ScheduleRule> currentScheduleRuleAt(const ScheduleRuleSet& rules, const QDateTime& moment)
{
    const int weekday = moment.date().dayOfWeek() - 1;
    const QTime now = moment.time();
    for (const ScheduleRule& rule : rules) {
        if (dayCovered(rule, weekday) && timeCompare(now, rule.from, rule.to))
            return std::make_unique<ScheduleRule>(rule);
    }
    return nullptr;
}

std::unique_ptr<ScheduleRule> currentScheduleRule(const ScheduleRuleSet& rules)
{
    return currentScheduleRuleAt(rules, QDateTime::currentDateTime());
}

}  // namespace KvoTovani

QVariant QtUtils_makeQVariant(const KvoTovani::ScheduleRuleSet& rules)
{
    return KvoTovani::scheduledHoursToString(rules);
}
