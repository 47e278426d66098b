// Schedule rule text from hostile settings or servers. Normalising a set
// (parse, print) twice changes nothing; one rule that parses prints to a
// text that parses back to the same rule; the rule found for a moment is a
// rule of the set that covers it. The first eight bytes pick the moment.
#include "fuzz_console.h"
#include "fuzz_support.h"

#include "model/tovani_schedule.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <memory>

namespace {

using KvoTovani::ScheduleRule;

bool covers(const ScheduleRule& rule, const QDateTime& moment)
{
    // The stored days count as they are, inside the week or not.
    const int day = moment.date().dayOfWeek() - 1;
    const bool dayIn = rule.dayFrom <= rule.dayTo ? rule.dayFrom <= day && day <= rule.dayTo
                                                  : day >= rule.dayFrom || day <= rule.dayTo;
    return dayIn && KvoTovani::timeCompare(moment.time(), rule.from, rule.to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start_console();
    fuzz::input in(data, size);
    quint64 picked = 0;
    for (int i = 0; i < 8; ++i)
        picked = (picked << 8) | in.byte();
    // Twenty years from 2000, in milliseconds.
    const qint64 offset = static_cast<qint64>(picked % 631152000000ULL);
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(946684800000LL + offset, Qt::UTC);
    const QString text = QString::fromStdString(in.rest());

    const KvoTovani::ScheduleRuleSet rules = KvoTovani::scheduledHoursFromString(text);
    const QString once = KvoTovani::scheduledHoursToString(rules);
    const KvoTovani::ScheduleRuleSet reread = KvoTovani::scheduledHoursFromString(once);
    fuzz::expect(reread == rules, "a normalised set reads back to another set");
    fuzz::expect(KvoTovani::scheduledHoursToString(reread) == once, "normalising twice changed the text");

    ScheduleRule rule;
    if (KvoTovani::scheduleRuleFromString(text, rule)) {
        const QString printed = KvoTovani::scheduleRuleToString(rule);
        ScheduleRule back;
        fuzz::expect(KvoTovani::scheduleRuleFromString(printed, back) && back == rule,
                     "a printed rule does not parse back to itself");
        fuzz::expect(KvoTovani::scheduleRuleToString(back) == printed, "a rule prints differently the second time");
    }

    const std::unique_ptr<ScheduleRule> found = KvoTovani::currentScheduleRuleAt(rules, moment);
    if (found) {
        fuzz::expect(rules.count(*found) == 1, "the rule in force is not in the set");
        fuzz::expect(covers(*found, moment), "the rule in force does not cover the moment");
    }
    return 0;
}
