// KvoTovani::Connection: the console's handle on one configured chat server.
//
// It holds the account (server, user, password, description), the domain
// flags and the connection's own settings records; decides when to connect
// and when to drop a connection; waits between attempts
// (ReconnectSchedule); creates and retires the transport adapter
// (AutoTransport); reacts to the adapter's events; and offers one sender per
// outgoing protocol command. Senders write lines with sendLine; the lines
// leave together with the next run of the check trigger (checkStatus), in
// the order sent. A line sent without an adapter is lost.
//
// A connection made with a LineSink is the tests' seam: it never creates an
// adapter, whatever the registry wants, and every line it sends goes to the
// sink; setSeamConnected() stands in for the adapter's login. Nothing in the
// settings makes such a connection.
//
// Ownership: the registry owns it (Qt parent) once registered; it owns its
// status holder, its three own records and its schedule rule, and retires
// its adapter when it ends (the adapter deletes itself on the GUI thread).
// GUI thread only: every slot and query. The adapter's signals arrive queued.
// Nothing throws out of a slot; programDownload reports through its future.
#pragma once

#include "base/bruk_fut.h"
#include "base/bruk_netbuf.h"
#include "core/qtutils_throttled_signal.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_reconnect.h"
#include "model/tovani_schedule.h"
#include "model/tovani_settings_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class AutoTransport;
class FilePacket;

class Connection : public QObject {
    Q_OBJECT

public:
    using LineSink = std::function<void(const QString& line)>;

    // Takes `status` as a child.
    explicit Connection(ConnectionStatus* status);
    // The seam: no adapter ever; sent lines go to `sink`.
    Connection(ConnectionStatus* status, LineSink sink);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // There is an adapter and it reported connected() (on the seam: set by
    // setSeamConnected).
    bool connected() const;
    bool askingForPassword() const { return m_ask_for_password; }
    QStringList downloads() const;
    bool popMessage(QByteArray& out);
    // Bytes the adapter (on the seam: receiveOnSeam) holds for the GUI
    // thread: received batches and file packets not yet taken; 0 without an
    // adapter.
    qint64 queuedBytes() const;
    // Counts the adapters retired: a payload received before a change of it
    // belongs to a session that has ended.
    quint64 generation() const { return m_generation; }
    // The adapter's future; without one, a future already failed.
    bruk::fut<netbuf> programDownload(const std::map<std::string, std::string>& query, bool signedFormat);
    // The oldest file packet still waiting, detached from this connection
    // and owned by the caller; null when none is left.
    std::unique_ptr<FilePacket> popFilePacket();

    ConnectionStatus* connectionStatus() const { return m_status; }
    const ReconnectSchedule& reconnectSchedule() const { return m_reconnect; }
    bool isSeam() const { return static_cast<bool>(m_sink); }
    void setSeamConnected(bool connected);
    // On the seam: keeps a payload for popMessage, as the adapter does with
    // one it received, and reports it.
    void receiveOnSeam(const QByteArray& payload);

    // The registry's wish (Connections::handleStatus): resets the schedule
    // and runs a check when the wish changes.
    void setConnect(bool connect);
    // After the registry's password question, accepted or cancelled.
    void doneAskingForPassword();
    // The login must wait: the stored password is still being read. A
    // check meanwhile creates no adapter.
    void setPasswordPending(bool pending);
    bool passwordPending() const { return m_passwordPending; }
    // Flags the password question, as a refused login does.
    void requestPassword();
    // Runs checkStatus soon (through the throttled trigger).
    void triggerCheck();

    QString server;
    QString user;
    QString password;
    QString description;
    bool remoteDesktopDomain = true;
    bool integrationDomain = true;
    bool scheduleDomain = true;
    QPointer<KvoRivetSettings> rivetSettings;
    QPointer<IntegrationSettings> integrationSettings;
    QPointer<ScheduleSettings> scheduleSettings;
    // Changed only by the schedule enforcer's pass.
    ScheduleRuleInForce m_schedule_rule;
    bool m_connect = false;
    bool m_ask_for_password = false;

signals:
    void statusChanged();
    void messageReceived();
    // queuedBytes() changed without a batch to take: the adapter read more
    // of a frame not yet whole, or it was retired.
    void queuedChanged();
    void askForPassword();
    void useTrEngine(QByteArray table);
    void programUpdate(QString file, QString description);
    void filePacket();

public slots:
    void sendLine(QString line);
    void sendMap(QMap<QString, QString> map);
    void sendBool(bool value);
    void joinChat(QString chat);
    void joinTakeChat(QString chat);
    void leaveChat(QString chat);
    void startProgramLink(QString chat, QMap<QString, QString> parameters, QString type);
    void sendChatLine(QString chat, QString text);
    void sendChatComment(QString chat, QString text);
    void sendStatus(QString status);
    void startChatWithUser(QString userId);
    void inviteUserToChat(QString userId, QString chat);
    void setDomainData(QString key, QString value);
    void getCanned();
    void updateCanned(QString id, QMap<QString, QString> record);
    void removeCanned(QString id);
    void deleteMessage(QString message);
    void takeChat(QString chat);
    void transferChat(QString chat, QString target);
    void sendTerminate();
    void softwareInfo();
    void closeClient(QString client);
    void deleteChat(QString chat);
    void checkTrEngine(std::string version);
    void checkForUpdates(std::map<std::string, std::string> query, std::set<std::string> installed,
                         std::set<std::string> features);
    void askForJoinPermission(QString chat);
    void sendFile(QString chat, QString fileId, QString fileName, long long size);
    void sendFilePacket(const FilePacket& packet);
    void receiveFile(QString chat);
    void iAmTyping(QString chat, QString text, bool typing);

private slots:
    void checkStatus();
    void transportConnected();
    void transportData();
    void transportClosed();
    void transportBroken();
    void transportPassword();
    void transportFilePacket();

public slots:
    void retranslateUi();
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    // One command block: the word, then each argument on a line of its own.
    void sendCommand(const char* word, std::initializer_list<QString> arguments = {});
    void createTransport();
    void dropConnection(bool report);
    void retireTransport();

    QPointer<ConnectionStatus> m_status;
    LineSink m_sink;
    bool m_seamConnected = false;
    QList<QByteArray> m_seamReceived;
    bool m_transportLoggedIn = false;
    bool m_passwordPending = false;
    ReconnectSchedule m_reconnect;
    QPointer<AutoTransport> m_transport;
    quint64 m_generation = 0;
    QtUtils::ThrottledSignal m_check{100, false};
    QQueue<QPointer<FilePacket>> m_filePackets;
};

}  // namespace KvoTovani
