// Which status each connection shows and whether it is online; busy tasks,
// activity, the settings in force and the shut-down.
#include "model/tovani_connections.h"

#include "base/bruk_time.h"
#include "core/qtutils_kvorivet.h"
#include "model/tovani_autotransport.h"
#include "model/tovani_connection.h"
#include "model/tovani_settings_records.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QTimer>

namespace KvoTovani {

using Status = ConnectionState::Status;

void Connections::setStatus(Status status)
{
    // With one connection, its own status and the global one move together. It is set first
    // because handleStatus copies the only connection's status over m_status and would otherwise
    // undo the new choice.
    if (m_connections.size() == 1)
        setStatus(m_connections.begin()->first, status);
    if (status != m_status) {
        m_status = status;
        saveSettings();
    }
}

void Connections::setStatus(int id, Status status)
{
    ConnectionState* state = connection_state(id);
    // A repeated status stops here, since a save hands the connections' secrets to the keyring and
    // rewrites the whole list.
    if (!state || state->status == status)
        return;
    state->status = status;
    saveSettings();
}

Status Connections::read_status(const QString& word)
{
    // A file without the key yields an empty word, so such an entry starts as Available.
    return word.isEmpty() ? Status::Available : ConnectionState::statusFromString(word);
}

// Narrows the connection's own status step by step: shut-down, global status, busy tasks, then
// inactivity. A later step overwrites the reason an earlier one gave, and why may be null.
Status Connections::effectiveStatus(int id, EffectiveType* why) const
{
    if (why)
        *why = EffectiveType::Chosen;
    const ConnectionState* state = connection_state(id);
    if (shuttingDown() || !state)
        return Status::Offline;
    Status result = state->status;
    // The lower of the two in enum order wins. On a tie the reason stays Chosen.
    if (m_status < result) {
        result = m_status;
        if (why)
            *why = EffectiveType::Global;
    }
    // Busy replaces only Available, so a status picked by hand survives a running task.
    if (result == Status::Available && m_busy_count > 0) {
        result = Status::Busy;
        if (why)
            *why = EffectiveType::BusyTasks;
    }
    // Returning before the idle test keeps Inactive from being the reason here, so handleStatus
    // does not call the inactivity hook for these.
    if (result == Status::Offline || result == Status::Invisible)
        return result;
    // A running busy task holds off Invisible even when the supporter is idle.
    if (m_busy_count == 0 && !m_active) {
        if (why)
            *why = EffectiveType::Inactive;
        return Status::Invisible;
    }
    return result;
}

bool Connections::loggedIn(int id) const
{
    const Connection* connection = this->connection(id);
    const ConnectionState* state = connection_state(id);
    return connection && state && connection->connected() && state->logged_in;
}

// True while the wanted and the actual state differ: online wanted but not logged in yet, or
// offline wanted but still logged in.
bool Connections::connectionProcessing(int id) const
{
    const ConnectionState* state = connection_state(id);
    if (!connection(id) || !state)
        return false;
    if (effectiveStatus(id, nullptr) != Status::Offline)
        return !loggedIn(id);
    return state->logged_in;
}

void Connections::terminateConnection(int id)
{
    ConnectionState* state = connection_state(id);
    if (!state)
        return;
    state->logged_in = false;
    state->status = Status::Offline;
    state->clearData();
    // Both calls wait for the event loop, so they run after the caller has returned and see the
    // cleared state. With a single connection, handleStatus then takes the global status to
    // Offline too.
    QTimer::singleShot(0, this, &Connections::handleStatus);
    QTimer::singleShot(0, this, &Connections::saveSettings);
    m_changed.emitSignal();
}

void Connections::refreshConnections()
{
    for (const auto& [id, connection] : m_connections) {
        if (connection && loggedIn(id))
            connection->sendTerminate();
    }
}

// The task counts until it is destroyed, not until its work ends. With two tasks the count is 2,
// and destroying one leaves 1, so Available still shows as Busy.
void Connections::busyTask(QObject* task)
{
    busyInc();
    connect(task, &QObject::destroyed, this, &Connections::busyDec);
}

void Connections::busyInc()
{
    ++m_busy_count;
    m_changed.emitSignal();
}

void Connections::busyDec()
{
    --m_busy_count;
    m_changed.emitSignal();
}

void Connections::setUserActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    m_changed.emitSignal();
}

void Connections::handleStatus()
{
    bool cleared = false;
    for (const auto& [id, connection] : m_connections) {
        ConnectionState* state = connection_state(id);
        if (!connection || !state)
            continue;
        // The save is deferred because it walks the same list and emits m_changed, which should
        // not happen in the middle of this loop.
        if (m_connections.size() == 1 && state->status != m_status) {
            m_status = state->status;
            QTimer::singleShot(0, this, &Connections::saveSettings);
        }
        const Status effective = effectiveStatus(id, nullptr);
        const bool online = effective != Status::Offline;
        if (online) {
            // last_reported_status limits sending to real changes, so repeated passes stay silent.
            if (state->logged_in && effective != state->last_reported_status) {
                state->last_reported_status = effective;
                connection->sendStatus(ConnectionState::statusToString(effective));
            }
        } else if (state->logged_in) {
            state->logged_in = false;
            state->clearData();
            cleared = true;
        }
        if (online != connection->m_connect)
            connection->setConnect(online);
    }
    // A second loop, so the hook runs only after every connection has its new state. It is called
    // on each pass while the reason stays Inactive, not just on the first.
    for (const auto& [id, connection] : m_connections) {
        EffectiveType why = EffectiveType::Chosen;
        effectiveStatus(id, &why);
        if (why == EffectiveType::Inactive)
            uiHooks().eventAutoInactive(id);
    }
    if (cleared)
        m_changed.emitSignal();
}

void Connections::shutDown()
{
    // A second call must not push the deadline back.
    if (shuttingDown())
        return;
    for (const auto& [id, state] : m_connection_states) {
        if (!state)
            continue;
        // Iterates over a copy, so leaveChat may change mychats meanwhile. The chats are left
        // before m_exit is set, because effectiveStatus reports Offline during a shut-down.
        const QList<QString> own(state->mychats.begin(), state->mychats.end());
        for (const QString& chat : own)
            leaveChat(id, chat);
    }
    m_exit = bruk::relative_time() + 10000;
    // What the supporter set is given a few seconds to reach the keyring.
    m_secrets.endRun();
    m_changed.emitSignal();
}

bool Connections::shutDownComplete() const
{
    if (!shuttingDown())
        return false;
    // Transports are waited for only up to the deadline: set at 5000, it is 15000, and a count of
    // 0 ends the wait sooner. The secrets must have finished in either case.
    return (bruk::relative_time() >= m_exit || AutoTransport::count.load() == 0) && m_secrets.runEnded();
}

KvoRivetSettings* Connections::rivetSettings(int id) const
{
    const Connection* connection = this->connection(id);
    const ConnectionState* state = connection_state(id);
    if (!connection || !state)
        return nullptr;
    // The flag picks the record kept in the connection's state; without it, the connection's own
    // record, read from the settings file, applies. The pointer stays owned there, and null means
    // an unknown id.
    return connection->remoteDesktopDomain ? state->m_rivetSettings.data() : connection->rivetSettings.data();
}

IntegrationSettings* Connections::integrationSettings(int id) const
{
    const Connection* connection = this->connection(id);
    const ConnectionState* state = connection_state(id);
    if (!connection || !state)
        return nullptr;
    return connection->integrationDomain ? state->m_integrationSettings.data() : connection->integrationSettings.data();
}

ScheduleSettings* Connections::scheduleSettings(int id) const
{
    const Connection* connection = this->connection(id);
    const ConnectionState* state = connection_state(id);
    if (!connection || !state)
        return nullptr;
    return connection->scheduleDomain ? state->m_scheduleSettings.data() : connection->scheduleSettings.data();
}

bool Connections::hideUrl(int id) const
{
    const IntegrationSettings* settings = integrationSettings(id);
    return settings && settings->hideUrl;
}

bool Connections::hideUrlAll() const
{
    // Without this check an empty list would pass the loop and answer true.
    if (m_connections.empty())
        return false;
    for (const auto& [id, connection] : m_connections) {
        if (!hideUrl(id))
            return false;
    }
    return true;
}

bool Connections::chatInfoAvailable(int id) const
{
    const IntegrationSettings* settings = integrationSettings(id);
    return settings && !settings->chatInfoLink.isEmpty();
}

bool Connections::chatInfoAvailable() const
{
    for (const auto& [id, connection] : m_connections) {
        if (chatInfoAvailable(id))
            return true;
    }
    return false;
}

// The id plays no part: support is the same for every connection.
bool Connections::rivetAvailable(int) const
{
    return QtUtils::KvoRivet::isSupported();
}

bool Connections::rivetAvailable() const
{
    return !m_connections.empty() && QtUtils::KvoRivet::isSupported();
}

QList<QPair<QString, QString>> Connections::customClientInfo() const
{
    QList<QPair<QString, QString>> out;
    // One set serves all connections, so columns are gathered across the whole list and in its
    // order.
    QSet<QString> taken;
    for (const auto& [id, connection] : m_connections) {
        const IntegrationSettings* settings = integrationSettings(id);
        if (!settings)
            continue;
        out += IntegrationSettings::clientInfoColumns(settings->customClientInfo, taken);
    }
    return out;
}

}  // namespace KvoTovani
