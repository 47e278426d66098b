#include "model/tovani_connections.h"

#include "base/bruk_rand.h"
#include "core/qtutils_guarded_settings.h"
#include "core/qtutils_settings_gate.h"
#include "core/qtutils_static_roots.h"
#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_handle_connection.h"
#include "model/tovani_layout_gate.h"
#include "model/tovani_limits.h"
#include "model/tovani_payload.h"
#include "model/tovani_schedule_enforcer.h"
#include "model/tovani_settings_file.h"
#include "model/tovani_waiting_lines.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace KvoTovani {

namespace {

constexpr int requestTimeoutSeconds = 30;

}  // namespace

Connections* connections()
{
    static Connections* registry = [] {
        auto* made = new Connections();
        QtUtils::visualDebuggerAddStaticRoot(made);
        return made;
    }();
    ensureSchedule(*registry);
    return registry;
}

std::unique_ptr<QSettings> settingsStore()
{
    // The native format is INI text on Linux, in "$XDG_CONFIG_HOME/QUOR/Kvo
    // Tovani.conf"; IniFormat would name the file ".ini" instead. The
    // default format is the native one unless the start keeps every reader
    // away from that path (model/tovani_settings_file.h), as QSettings() does.
    return std::make_unique<CheckedSettings>(QSettings::defaultFormat());
}

std::unique_ptr<QSettings> settingsStoreForChange()
{
    if (QtUtils::settingsFileHeld())
        return nullptr;
    auto settings = settingsStore();
    if (!QtUtils::settingsLockFree(settings->fileName()))
        return nullptr;
    return settings;
}

Connections::Connections(std::unique_ptr<SecretStore> secrets, AccountSecrets::Clock clock)
    : m_secrets(secrets ? std::move(secrets) : makeKeyringStore(), std::move(clock))
{
    m_changed.connectOutput(this, SLOT(handleStatus()));
    m_changed.connectOutput(this, SLOT(handleChats()));
    connect(this, &Connections::showDialogSignal, this, &Connections::showDialog, Qt::QueuedConnection);
    connect(&m_secrets, &AccountSecrets::heldByStore, this, &Connections::blankHeldPasswords);
    m_payloadTurn.setSingleShot(true);
    m_payloadTurn.setInterval(0);
    connect(&m_payloadTurn, &QTimer::timeout, this, &Connections::dispatchPayloads);
    readSettings();
    auto* trCheck = new QTimer(this);
    connect(trCheck, &QTimer::timeout, this, &Connections::checkTrEngines);
    trCheck->start((bruk::rand() % 200) * 1000 + 3400000);
}

Connections::~Connections() = default;

QList<int> Connections::connections() const
{
    QList<int> ids;
    for (const auto& [id, connection] : m_connections)
        ids << id;
    return ids;
}

Connection* Connections::connection(int id) const
{
    const auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second.data();
}

ConnectionState* Connections::connection_state(int id) const
{
    const auto found = m_connection_states.find(id);
    return found == m_connection_states.end() ? nullptr : found->second.data();
}

int Connections::addConnection(Connection* connection, int id)
{
    if (m_connections.empty()) {
        if (id < 0)
            id = 0;
    } else if (id < 0 || m_connections.count(id)) {
        const int last = m_connections.rbegin()->first;
        // A file may hold the largest id there is: then the first free one
        // from 0 (the registry holds far fewer than 2^31 connections).
        id = last < std::numeric_limits<int>::max() ? last + 1 : 0;
        while (m_connections.count(id))
            ++id;
    }
    auto* state = new ConnectionState(id, connection);
    m_connections[id] = connection;
    m_connection_states[id] = state;
    connection->setParent(this);
    connect(connection, &Connection::messageReceived, this, &Connections::messageReceived);
    // What the transport holds counts as it changes, also while no batch
    // comes: a frame of megabytes takes a while to come whole.
    connect(connection, &Connection::queuedChanged, this, [this, id] {
        const Connection* source = this->connection(id);
        ConnectionState* held = connection_state(id);
        if (source && held)
            held->m_received.set(source->queuedBytes());
    });
    m_changed.connectInput(connection, SIGNAL(statusChanged()));
    connect(connection, &Connection::askForPassword, this, &Connections::askForPassword);
    connect(state, &ConnectionState::clientGone, this, &Connections::clientGone);
    connect(state, &ConnectionState::userGone, this, &Connections::userGone);
    connect(state, &ConnectionState::chatEvent, this, &Connections::chatEvent);
    new HandleConnection(id, connection, state);
    // The batches that waited for the layout gate go on in a later turn.
    state->m_waitingLines->setDrained([registry = QPointer<Connections>(this)] {
        if (registry)
            registry->m_payloadTurn.start();
    });
    m_changed.emitSignal();
    return id;
}

void Connections::removeConnection(int id)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    // Keys stored by position follow their connection (see the settings).
    moveKeysByPosition(id);
    if (Connection* connection = found->second)
        connection->deleteLater();
    if (ConnectionState* state = connection_state(id))
        state->deleteLater();
    m_connections.erase(found);
    m_connection_states.erase(id);
    m_payloads.erase(id);
    m_secrets.forget(id);
    m_decodedTables.erase(id);
    m_changed.emitSignal();
}

int Connections::protocolVersion()
{
    return app_proto;
}

void Connections::messageReceived()
{
    dispatchPayloads();
}

bool Connections::takePayload(int id, Connection* connection, quint64 generation)
{
    QByteArray payload;
    ConnectionState* state = connection_state(id);
    const bool taken = connection->popMessage(payload);
    if (state)
        state->m_received.set(connection->queuedBytes());
    if (!taken)
        return false;
    PendingPayload& pending = m_payloads[id];
    pending = {
        connection, generation, std::make_unique<PayloadParts>(payload),
        std::make_unique<BoundsAhead>(
            m_boundsPool, m_boundsPool.threads(), chatLineLimits, LedgerShare(state ? state->m_ledger : nullptr),
            [this] {
                if (!m_payloadTurn.isActive())
                    m_payloadTurn.start();
            },
            [waiting = state ? state->m_waitingLines : nullptr, holds = state ? state->m_boundingHolds : nullptr](
                const QString& chat) { return (waiting && waiting->overShare(chat)) || (holds && holds->behind()); },
            state ? state->m_boundingHolds : nullptr),
        LedgerShare(state ? state->m_ledger : nullptr)};
    // Its bytes, and two for each of them once decoded.
    pending.held.set(3 * qint64{payload.size()});
    return true;
}

bool Connections::waitsForGate(int id) const
{
    const ConnectionState* state = connection_state(id);
    return state && state->m_waitingLines->full();
}

void Connections::dispatchPayloads()
{
    std::vector<int> ids;
    for (const auto& [id, connection] : m_connections) {
        if (!connection)
            continue;
        if (ConnectionState* state = connection_state(id))
            state->m_received.set(connection->queuedBytes());
        if (!m_payloads.count(id) && !waitsForGate(id))
            takePayload(id, connection, connection->generation());
    }
    for (const auto& [id, pending] : m_payloads) {
        if (!waitsForGate(id))
            ids.push_back(id);
    }
    const ProtocolLimits& limits = protocolLimits();
    bool changed = false;
    bool wanted = false;
    for (const int id : ids) {
        // A dispatch that runs a nested event loop (a password question)
        // finds the payload under way taken by the turn outside it.
        const auto found = m_payloads.find(id);
        if (found == m_payloads.end() || !found->second.parts)
            continue;
        const QPointer<Connection> source = found->second.connection;
        const quint64 generation = found->second.generation;
        // A dispatch may remove the connection, end its session or log in
        // anew; what is left of the payload is then no one's.
        const auto alive = [this, id, source, generation] {
            return source && connection(id) == source && source->generation() == generation && connection_state(id);
        };
        // Held by the turn: a dispatch that removes the connection drops the
        // entry, not the lines under way.
        std::unique_ptr<PayloadParts> parts = std::move(found->second.parts);
        std::unique_ptr<BoundsAhead> ahead = std::move(found->second.ahead);
        BoundsAhead* const outerAhead = std::exchange(m_aheadInTurn, ahead.get());
        changed |= parts->dispatchPart(
            limits.batchTurnUnits, limits.batchTurnMs, alive,
            [this, id](const QString& command, LineCursor& cursor, LineCursor end) {
                return handle_protocol(id, connection(id), connection_state(id), command, cursor, end);
            },
            [&ahead](const LineList& lines, qsizetype index) { return !ahead || ahead->mayRun(lines, index); });
        m_aheadInTurn = outerAhead;
        const auto still = m_payloads.find(id);
        if (still == m_payloads.end() || still->second.connection != source)
            continue;
        if (!parts->done()) {
            still->second.parts = std::move(parts);
            still->second.ahead = std::move(ahead);
            // One waiting for a line bounded ahead is woken by it.
            if (!still->second.ahead || !still->second.ahead->waiting())
                wanted = true;
            continue;
        }
        m_payloads.erase(still);
        // The reports of payloads that came while this one was under way
        // found it busy: the next one is taken now, for the next turn.
        if (alive() && !waitsForGate(id) && takePayload(id, source, generation))
            wanted = true;
    }
    if (wanted && !m_payloadTurn.isActive())
        m_payloadTurn.start();
    if (changed)
        m_changed.emitSignal();
}

QString Connections::chatLineWithinBounds(const QString& text)
{
    if (m_aheadInTurn) {
        if (std::optional<QString> bounded = m_aheadInTurn->take(text))
            return std::move(*bounded);
        // Made from the line as it came, not bounded whole on the window's
        // thread first: a chat past its share would only show this of it.
        if (m_aheadInTurn->passedOver(text))
            return plainestHtml(QStringView(text).left(chatLineLimits().maxInput), LayoutWidths());
    }
    return htmlWithinBounds(text, "Chat line");
}

namespace {

Request* startRequest(Connections& registry, int id, const QString& type, const QStringList& arguments)
{
    Connection* connection = registry.connection(id);
    ConnectionState* state = registry.connection_state(id);
    if (!connection || !state)
        return nullptr;
    Request* request = state->makeRequest(type, requestTimeoutSeconds);
    if (!request)
        return nullptr;
    connection->sendLine(type);
    connection->sendLine(request->m_id);
    for (const QString& argument : arguments)
        connection->sendLine(argument);
    return request;
}

}  // namespace

QObject* Connections::chatHistory(int connection, const QDateTime& from, const QDateTime& to)
{
    return startRequest(*this, connection, QStringLiteral("?chat-history-from-to"),
                        {QString::number(from.toSecsSinceEpoch()), QString::number(to.toSecsSinceEpoch())});
}

QObject* Connections::chatText(int connection, const QString& chat)
{
    return startRequest(*this, connection, QStringLiteral("?chat-text"), {chat});
}

QObject* Connections::chatHtml4(int connection, const QString& chat)
{
    return startRequest(*this, connection, QStringLiteral("?chat-html4"), {chat});
}

QObject* Connections::chatPlain(int connection, const QString& chat)
{
    return startRequest(*this, connection, QStringLiteral("?chat-plain"), {chat});
}

void Connections::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    QList<int> stateIds;
    for (const auto& [id, state] : m_connection_states)
        stateIds << id;
    inspect->addMember(QStringLiteral("m_connections.keys()"), QtUtils_makeQVariant(connections()));
    inspect->addMember(QStringLiteral("m_connection_states.keys()"), QtUtils_makeQVariant(stateIds));
    inspect->addMember(QStringLiteral("statusToString(m_status)"), ConnectionState::statusToString(m_status));
    inspect->addMember(QStringLiteral("m_exit"), m_exit);
    inspect->addMember(QStringLiteral("m_busy_count"), m_busy_count);
    inspect->addMember(QStringLiteral("m_active"), m_active);
    inspect->addMember(QStringLiteral("shuttingDown()"), shuttingDown());
    inspect->addMember(QStringLiteral("shutDownComplete()"), shutDownComplete());
    inspect->addMember(QStringLiteral("protocolVersion()"), protocolVersion());
    inspect->addMember(QStringLiteral("connections()"), QtUtils_makeQVariant(connections()));
}

}  // namespace KvoTovani
