/*
 * Compares, on a timer, the rule recorded in a connection with the one its rule set gives for the
 * clock's moment, and moves the connection's status when the two differ. A pass keeps nothing of
 * its own: what has to last until the next pass lies in the connection's record. Both
 * ensureSchedule() forms share one static enforcer.
 */
#include "model/tovani_schedule_enforcer.h"

#include "core/qtutils_static_roots.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_schedule.h"

#include <QtCore/QDebug>

#include <utility>

namespace KvoTovani {

namespace {

constexpr int passIntervalMs = 9973;

}  // namespace

EnsureSchedule::EnsureSchedule(Connections& registry, Clock clock, QObject* parent)
    : QObject(parent),
      m_registry(registry),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_timer(this)
{
    connect(&m_timer, &QTimer::timeout, this, &EnsureSchedule::check);
    m_timer.start(passIntervalMs);
    check();
}

void EnsureSchedule::check()
{
    using Status = ConnectionState::Status;
    for (int id : m_registry.connections()) {
        Connection* connection = m_registry.connection(id);
        if (!connection)
            continue;
        ScheduleRuleInForce& recorded = connection->m_schedule_rule;
        const ScheduleSettings* settings = m_registry.scheduleSettings(id);
        if (!settings || settings->rules.empty()) {
            if (!recorded.underSchedule())
                continue;
            if (recorded.rule())
                qDebug() << "Removing current schedule rule:" << scheduleRuleToString(*recorded.rule());
            recorded.leaveSchedule();
            continue;
        }

        std::unique_ptr<ScheduleRule> covering = currentScheduleRuleAt(settings->rules, m_clock());
        if (recorded.underSchedule()) {
            const ScheduleRule* before = recorded.rule();
            if (!covering && !before)
                continue;
            // Rules compare by their printed text, so an edited set that still covers the moment
            // with, say, "1-5=09:00-18:00" counts as no change and leaves the status alone.
            if (covering && before && *covering == *before)
                continue;
        }
        // Before the first pass under a schedule the record is the empty
        // rule's, so the log shows "0=-" there.
        if (!recorded.underSchedule() || recorded.rule())
            qDebug() << "Current schedule rule:"
                     << scheduleRuleToString(recorded.rule() ? *recorded.rule() : ScheduleRule());
        // The text and the flag are taken before the record takes the rule over: after the move
        // `covering` is null and would read as no rule.
        const QString coveringText = covering ? scheduleRuleToString(*covering) : QString();
        const bool found = covering != nullptr;
        // Recorded before the status changes, so a pass started from within setStatus() would find
        // this change already taken and not act on it twice.
        recorded.record(std::move(covering));

        const ConnectionState* state = m_registry.connection_state(id);
        if (!state)
            continue;
        if (found && state->status == Status::Invisible) {
            qDebug() << "Setting status to available, schedule rule:" << coveringText;
            m_registry.setStatus(id, Status::Available);
        } else if (!found && (state->status == Status::Busy || state->status == Status::Available)) {
            qDebug() << "Setting status to unavailable";
            m_registry.setStatus(id, Status::Invisible);
        }
    }
}

EnsureSchedule* ensureSchedule(Connections& registry)
{
    // The registry counts on the first call only; later calls return the same enforcer whatever
    // registry they pass.
    static EnsureSchedule* const enforcer = [&registry] {
        auto* made = new EnsureSchedule(registry);
        QtUtils::visualDebuggerAddStaticRoot(made);
        return made;
    }();
    return enforcer;
}

EnsureSchedule* ensureSchedule()
{
    return ensureSchedule(*connections());
}

}  // namespace KvoTovani
