/*
 * Runs the life of one server connection around a single check step. Wishes, password answers,
 * sent lines and lost connections lead to the throttled trigger, and checkStatus then retires the
 * adapter, waits, asks for a password, or creates an adapter and flushes its lines. Adapter events
 * come back queued, update the reconnect schedule and either report the new state or drop the
 * adapter. A generation number, advanced on creation and on retirement, keeps late login, loss and
 * password events of an old adapter from acting on a new one.
 */
#include "model/tovani_connection.h"

#include "base/bruk_exception.h"
#include "base/bruk_rand.h"
#include "core/qtutils_translations.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_autotransport.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_file_packet.h"
#include "model/tovani_proxy_credentials.h"
#include "model/tovani_server_address.h"
#include "transport/bruk_autotransport_c.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

namespace KvoTovani {

// The empty sink makes isSeam() false, so this connection works through an adapter.
Connection::Connection(ConnectionStatus* status) : Connection(status, LineSink()) {}

Connection::Connection(ConnectionStatus* status, LineSink sink) : m_status(status)
{
    if (status)
        status->setParent(this);
    rivetSettings = new KvoRivetSettings(this);
    integrationSettings = new IntegrationSettings(this);
    scheduleSettings = new ScheduleSettings(this);
    connect(&m_check, &QtUtils::ThrottledSignal::signal, this, &Connection::checkStatus);
    // The first call finds no adapter, so its lines go nowhere; the seam
    // starts keeping lines after it, the same way.
    QtUtils::TrEngineTranslator::translateUi(this, true);
    m_sink = std::move(sink);
}

Connection::~Connection()
{
    retireTransport();
}

bool Connection::connected() const
{
    if (isSeam())
        return m_seamConnected;
    return m_transport && m_transportLoggedIn;
}

void Connection::setSeamConnected(bool connected)
{
    m_seamConnected = connected;
}

QStringList Connection::downloads() const
{
    return m_transport ? m_transport->downloads() : QStringList();
}

bool Connection::popMessage(QByteArray& out)
{
    if (isSeam()) {
        if (m_seamReceived.isEmpty())
            return false;
        out = m_seamReceived.takeFirst();
        return true;
    }
    return m_transport && m_transport->popMessage(out);
}

qint64 Connection::queuedBytes() const
{
    if (isSeam()) {
        qint64 bytes = 0;
        for (const QByteArray& payload : m_seamReceived)
            bytes += payload.size();
        return bytes;
    }
    return m_transport ? m_transport->queuedBytes() : 0;
}

void Connection::receiveOnSeam(const QByteArray& payload)
{
    if (!isSeam())
        return;
    // Stored before the signal, so a receiver can take the payload with popMessage at once.
    m_seamReceived.append(payload);
    emit messageReceived();
}

bruk::fut<netbuf> Connection::programDownload(const std::map<std::string, std::string>& query, bool signedFormat)
{
    if (m_transport)
        return m_transport->programDownload(query, signedFormat);
    bruk::fut<netbuf> failed;
    failed.set_exception(bruk::exception());
    return failed;
}

std::unique_ptr<FilePacket> Connection::popFilePacket()
{
    // The queue holds guarded pointers: a packet destroyed while waiting reads as null and is
    // skipped. Clearing the parent leaves the unique_ptr as the sole owner, so no parent deletes
    // the packet a second time.
    while (!m_filePackets.isEmpty()) {
        if (FilePacket* packet = m_filePackets.dequeue()) {
            packet->setParent(nullptr);
            return std::unique_ptr<FilePacket>(packet);
        }
    }
    return {};
}

void Connection::setConnect(bool connect)
{
    m_connect = connect;
    m_reconnect.reset();
    triggerCheck();
}

void Connection::triggerCheck()
{
    m_check.emitSignal();
}

void Connection::setPasswordPending(bool pending)
{
    m_passwordPending = pending;
    // Raising the flag needs no check, as checkStatus reads it only when it is about to create an
    // adapter.
    if (!pending)
        triggerCheck();
}

void Connection::requestPassword()
{
    // The flag goes up before the signal, so a receiver that answers at once clears it for good.
    // An adapter still present is not retired here; the next check or doneAskingForPassword does
    // that.
    m_ask_for_password = true;
    emit askForPassword();
}

void Connection::doneAskingForPassword()
{
    // Cleared before the drop triggers a check, since checkStatus creates nothing while the flag
    // is set.
    m_ask_for_password = false;
    m_reconnect.passwordAnswered();
    qDebug() << "Reconnecting";
    dropConnection(false);
}

// Emits nothing itself; callers other than the destructor report the change. Pointer, generation
// and login flag change together, so connected() is already false when those signals go out.
void Connection::retireTransport()
{
    if (!m_transport)
        return;
    m_transport->die();
    m_transport = nullptr;
    ++m_generation;
    m_transportLoggedIn = false;
}

void Connection::checkStatus()
{
    // No connection is wanted, or the password question is open: an adapter is retired and no
    // retry is scheduled. setConnect and doneAskingForPassword trigger the next check.
    if (!m_connect || m_ask_for_password) {
        if (m_transport) {
            retireTransport();
            emit queuedChanged();
            emit statusChanged();
        }
        return;
    }
    if (isSeam())
        return;
    bool created = false;
    if (!m_transport) {
        const long long wait = m_reconnect.remaining();
        if (wait > 0 || m_passwordPending) {
            if (wait > 0)
                qDebug() << "Reconnect blocked," << wait << "ms to go";
            // Looks again after 1000 ms plus a random part, not after the whole wait, because a
            // pending password has no known end.
            QTimer::singleShot(1000 + bruk::rand() % 1000, this, &Connection::checkStatus);
            return;
        }
        // Without a password the server can only refuse: ask first.
        if (password.isEmpty()) {
            requestPassword();
            return;
        }
        m_reconnect.attemptStarted();
        createTransport();
        created = true;
    }
    // Runs on every check that has an adapter; this is how the lines queued by sendLine leave.
    m_transport->flushSend();
    if (created)
        emit statusChanged();
}

void Connection::createTransport()
{
    const ServerAddress target = parseServerAddress(server);
    autotransport* handle = autotransport_new();
    if (target.forced)
        autotransport_set_force_transport(handle, target.transports.toUtf8().constData());
    autotransport_set_target(handle, target.target.toUtf8().constData());
    autotransport_set_httpt_port(handle, target.port);
    autotransport_set_http(handle, 1);
    autotransport_set_https(handle, 1);
    autotransport_set_wininethtml(handle, 1);
    installProxyCredentials(handle);
    // Without a status holder the adapter is given "invisible".
    const std::string status = m_status ? m_status->get().toStdString() : std::string("invisible");
    m_transport = new AutoTransport(handle, target.host, user, password, status);
    m_transportLoggedIn = false;
    AutoTransport* transport = m_transport;
    connect(this, &QObject::destroyed, transport, &AutoTransport::die);
    connect(transport, &AutoTransport::update, this, &Connection::statusChanged, Qt::QueuedConnection);
    connect(transport, qOverload<>(&AutoTransport::data), this, &Connection::transportData, Qt::QueuedConnection);
    // Events of an adapter retired meanwhile concern nothing any more: the
    // generation tells them apart even after the adapter was deleted.
    const quint64 generation = ++m_generation;
    // Binds a slot or signal to the generation it was made for. The first adapter gets 1; retiring
    // it moves the counter to 2 and its successor gets 3, so a queued "closed" carrying 1 is
    // dropped instead of ending the successor.
    const auto current = [this, generation](void (Connection::*slot)()) {
        return [this, generation, slot] {
            if (generation == m_generation)
                (this->*slot)();
        };
    };
    connect(transport, &AutoTransport::closed, this, current(&Connection::transportClosed), Qt::QueuedConnection);
    connect(transport, &AutoTransport::broken, this, current(&Connection::transportBroken), Qt::QueuedConnection);
    connect(transport, &AutoTransport::connected, this, current(&Connection::transportConnected), Qt::QueuedConnection);
    connect(transport, &AutoTransport::incomingChanged, this, current(&Connection::queuedChanged),
            Qt::QueuedConnection);
    connect(transport, &AutoTransport::password, this, current(&Connection::transportPassword), Qt::QueuedConnection);
    connect(transport, &AutoTransport::useTrEngine, this, &Connection::useTrEngine, Qt::QueuedConnection);
    connect(transport, &AutoTransport::programUpdate, this, &Connection::programUpdate, Qt::QueuedConnection);
    connect(transport, &AutoTransport::filePacket, this, &Connection::transportFilePacket, Qt::QueuedConnection);
}

void Connection::transportConnected()
{
    m_reconnect.loggedIn();
    m_transportLoggedIn = true;
    qDebug() << "Connected successfully";
    emit statusChanged();
}

void Connection::transportData()
{
    emit messageReceived();
}

void Connection::transportBroken()
{
    // The schedule learns of the loss first, because the drop triggers the check that asks it for
    // the remaining wait.
    m_reconnect.broken();
    qDebug() << "Connection terminated";
    dropConnection(true);
}

void Connection::transportClosed()
{
    m_reconnect.closedByServer();
    qDebug() << "Connection closed";
    dropConnection(true);
}

void Connection::transportPassword()
{
    qDebug() << "Login failed, asking for password";
    requestPassword();
}

void Connection::transportFilePacket()
{
    // The event arrives queued, so the adapter may have been retired since.
    if (!m_transport)
        return;
    QQueue<FilePacket*> fetched;
    m_transport->fetchFilePackets(this, fetched);
    if (fetched.isEmpty())
        return;
    for (FilePacket* packet : fetched)
        m_filePackets.enqueue(packet);
    // One signal covers the whole batch: a receiver has to call popFilePacket until it returns
    // null.
    emit filePacket();
}

void Connection::dropConnection(bool report)
{
    // With an adapter, statusChanged goes out in either case, after the retirement. Without one,
    // `report` decides: a broken or closed connection passes true, the password answer passes
    // false.
    if (m_transport) {
        qDebug() << "Dropping connection";
        retireTransport();
        emit queuedChanged();
        emit statusChanged();
    } else if (report) {
        emit statusChanged();
    }
    triggerCheck();
}

void Connection::retranslateUi()
{
    // The block carries the interface language, so it is sent again when the texts are
    // retranslated.
    softwareInfo();
}

void Connection::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("askingForPassword()"), askingForPassword());
    inspect->addMember(QStringLiteral("connected()"), connected());
    inspect->addMember(QStringLiteral("server"), server);
    inspect->addMember(QStringLiteral("user"), user);
    // A fixed mask, the same whether or not a password is set.
    inspect->addMember(QStringLiteral("password"), QStringLiteral("********"));
    inspect->addMember(QStringLiteral("description"), description);
    inspect->addMember(QStringLiteral("remoteDesktopDomain"), remoteDesktopDomain);
    inspect->addMember(QStringLiteral("integrationDomain"), integrationDomain);
    inspect->addMember(QStringLiteral("m_connect"), m_connect);
    inspect->addMember(QStringLiteral("m_ask_for_password"), m_ask_for_password);
}

}  // namespace KvoTovani
