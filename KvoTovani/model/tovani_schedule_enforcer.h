// KvoTovani::EnsureSchedule: the schedule enforcer, which switches the
// supporter's chosen status of each connection by its schedule rules.
//
// A connection whose rule set in force (Connections::scheduleSettings) is
// not empty is under a schedule. Every pass records the rule that covers the
// present moment in the connection (Connection::m_schedule_rule) and acts
// only when that record changes: entering a covering rule makes an
// unavailable supporter available, leaving every rule makes a busy or
// available one unavailable, and any other status (offline above all) stays.
// So a status set by hand between two changes stays until the next one, and
// the first pass under a schedule always counts as a change. Leaving the
// schedule (the set in force becomes empty) never changes the status. Every
// change is written to Qt's debug output.
//
// Ownership: ensureSchedule() makes the program's enforcer on first use, over
// the program's registry, and never destroys it; tests make their own over a
// registry they own, which must outlive it. The recorded rules belong to the
// connections; the pass timer is a child.
//
// GUI thread only; nothing throws.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>

namespace KvoTovani {

class Connections;

class EnsureSchedule : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // Runs one pass at once, then one every 9973 ms. `clock` gives the local
    // moment the rules are matched against; the present one when empty.
    explicit EnsureSchedule(Connections& registry, Clock clock = {}, QObject* parent = nullptr);

public slots:
    // One enforcement pass over every connection, in ascending id order.
    void check();

private:
    Connections& m_registry;
    Clock m_clock;
    QTimer m_timer;
};

// The program's enforcer over connections(), made on first use.
EnsureSchedule* ensureSchedule();
// The same, for connections() itself while it makes the registry.
EnsureSchedule* ensureSchedule(Connections& registry);

}  // namespace KvoTovani
