// KvoTovani::Connections: the registry through which every window reaches
// the chat servers.
//
// It owns one Connection and its ConnectionState per configured server,
// addressed by an integer id (every pass runs in ascending id order); reads
// and writes the connection list and the global preferences in the settings
// store; decides from the chosen statuses, the supporter's activity and the
// running busy tasks which status each connection shows and whether it is
// online; reports model changes through m_changed; asks for a password when
// a server refuses the login (through the installed UiHooks); keeps the
// account and remote-desktop passwords in the keyring (AccountSecrets); runs
// the orderly shut-down; and is the protocol front (messageReceived and the
// dispatcher) whose slots forward user actions to the connections.
//
// Ownership: connections() makes the one registry of the program on first
// use and never destroys it. Tests make their own with the constructor,
// which reads the settings store the same way (an empty store gives an
// empty registry). The registry is the Qt parent of its connections; each
// model is a child of its connection.
//
// GUI thread only. shutDownComplete() reads AutoTransport::count, which
// transport threads change atomically. The password question may run a
// nested event loop. Nothing throws out of a slot.
#pragma once

#include "base/bruk_fut.h"
#include "base/bruk_netbuf.h"
#include "core/qtutils_throttled_signal.h"
#include "core/qtutils_useractivity.h"
#include "model/tovani_account_secrets.h"
#include "model/tovani_bounds_ahead.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_connection_client.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_line_readers.h"
#include "model/tovani_payload.h"
#include "model/tovani_settings_records.h"
#include "model/tovani_worker_pool.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>

#include <map>
#include <memory>
#include <string>

class QFont;
class QIcon;

namespace bruk {
class tr_engine;
}

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class Connection;

class Connections : public QObject {
    Q_OBJECT

public:
    // Why effectiveStatus differs from the connection's chosen status.
    enum class EffectiveType : int { Chosen = 0, Global = 1, BusyTasks = 2, Inactive = 3 };

    // Reads the settings store (see the class comment); the secrets default
    // to the desktop's keyring, their clock to the machine's.
    explicit Connections(std::unique_ptr<SecretStore> secrets = {}, AccountSecrets::Clock clock = {});
    ~Connections() override;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Registry.
    QList<int> connections() const;
    Connection* connection(int id) const;
    ConnectionState* connection_state(int id) const;
    // The id actually used: `id` when it is free and not negative; else the
    // largest id in use plus one, or the first free id from 0 when the
    // largest is the largest int (an empty registry turns a negative id
    // into 0). Always free and not negative, whatever the file held.
    int addConnection(Connection* connection, int id);
    void removeConnection(int id);
    void setConnectionSetting(QSettings& settings, int id, const QString& key, const QVariant& value) const;
    QVariant getConnectionSetting(QSettings& settings, int id, const QString& key) const;

    // Status.
    ConnectionState::Status status() const { return m_status; }
    void setStatus(ConnectionState::Status status);
    void setStatus(int id, ConnectionState::Status status);
    static ConnectionState::Status read_status(const QString& word);
    ConnectionState::Status effectiveStatus(int id, EffectiveType* why) const;
    bool loggedIn(int id) const;
    bool connectionProcessing(int id) const;
    static int protocolVersion();

    // User activity and busy tasks.
    QtUtils::UserActivity* userActivity() const { return m_user_activity; }
    void setUserActivity(int minutes, const QtUtils::UserActivity::Advanced& advanced);
    void busyTask(QObject* task);
    static int defaultUserActivity();
    static QtUtils::UserActivity::Advanced defaultUserActivityAdvanced();

    // Settings in force.
    KvoRivetSettings* rivetSettings(int id) const;
    IntegrationSettings* integrationSettings(int id) const;
    ScheduleSettings* scheduleSettings(int id) const;
    bool hideUrl(int id) const;
    bool hideUrlAll() const;
    bool chatInfoAvailable(int id) const;
    bool chatInfoAvailable() const;
    bool rivetAvailable(int id) const;
    bool rivetAvailable() const;
    QList<QPair<QString, QString>> customClientInfo() const;

    // Shut-down: complete once the transports ended (or 10 s passed) and
    // the keyring confirmed what the supporter set, or said what it did not
    // (AccountSecrets::endRun).
    bool shuttingDown() const { return m_exit != 0; }
    bool shutDownComplete() const;

    // Requests (null when nothing was sent).
    QObject* chatHistory(int connection, const QDateTime& from, const QDateTime& to);
    QObject* chatText(int connection, const QString& chat);
    QObject* chatHtml4(int connection, const QString& chat);
    QObject* chatPlain(int connection, const QString& chat);
    // A program download on the connection's adapter (see
    // AutoTransport::programDownload); already failed without a connection
    // or an adapter.
    bruk::fut<netbuf> programDownload(int connection, const std::map<std::string, std::string>& query,
                                      bool signedFormat);

    // The protocol dispatcher: reads one command's arguments and says
    // whether the views must show a change.
    bool handle_protocol(int connection, Connection* conn, ConnectionState* state, const QString& command,
                         LineCursor& cursor, LineCursor end);
    // The chat lifecycle's check of an incoming chat command.
    bool valid_chat_message(Connection* conn, const QString& chat);
    // View queries; texts are translated in the caller's context (its class
    // name). Unknown ids give "", empty lists and false.
    // One extra client field from a client's "custom_fields".
    struct custom_field {
        QString name;
        QString type;
        QString title;
        QString value;
    };
    // The description, else "user@server" as configured.
    QString niceNameForConnection(int id) const;
    // The chat's client nick, else its first user's name (*isUser true).
    QString chatHistoryName(int id, const QString& chat, bool* isUser) const;
    // Appends every client of every connection, then sorts the whole list by
    // start time, connection and client.
    void getClientsSortedByTime(QList<ConnectionClient>& out) const;
    // The client's row; false without a model. Bold is only ever set.
    bool getClientData(const char* context, int id, const QString& client, QString* text, QString* tooltip, QIcon* icon,
                       QFont* font) const;
    // The connection's row: its name and effective status.
    void connectionData(const char* context, int id, QString* text, QIcon* icon) const;
    // The "#"-separated fields, each decoded as a line, then as pairs.
    static QList<custom_field> parseCustomFields(const QString& text);
    // Name to value; a later field of the same name wins.
    static QMap<QString, QString> parseCustomFieldsMap(const QString& text);
    // The chat-information page of a chat: the base link in force with the
    // chat's parameters; "" without a base link.
    QString chatInfoLink(int id, const QString& chat) const;
    // Hands that page to the window side's browser; only http, https and
    // mailto links go, others are logged.
    void activateChatInfoLink(int id, const QString& chat);

    // Translation tables and update checks. getTrEngine: false when the
    // stored table is missing, does not decode, does not parse or passes the
    // translation limits (tovani_limits.h). A stored table is decoded once
    // (a debug line says so) and kept beside the bytes it came from, so the
    // logins and checks that read it again find it decoded (or refused)
    // until other bytes are stored.
    bool getTrEngine(int id, bruk::tr_engine& out) const;
    // Stores a server's table for the connection and re-selects the table in
    // use; a table that does not decode and parse, or passes the limits, is
    // logged and dropped, so the stored one stays. Unknown ids are ignored.
    void setTrEngine(int id, const QByteArray& table);
    // The stored "protocol" and "cp_protocol"; true when both are set.
    bool protocols(int id, QString& protocol, QString& cpProtocol) const;
    // Whether a manual update check still waits for an offer.
    bool updateNoticePending() const { return static_cast<bool>(m_noUpdatesNotice); }
    // The text of the chat line of `chat` being dispatched within the chat
    // line bounds (htmlWithinBounds(text, "Chat line")), bounded ahead of
    // its dispatch when it is long; a long one the bounds ahead passed over
    // (its chat past its share of lines waiting to be shown, or the
    // connection behind on bounding) in its plainest form (plainestHtml),
    // which the window would show of it.
    QString chatLineWithinBounds(const QString& text);

    AccountSecrets& secrets() { return m_secrets; }

    std::map<int, QPointer<Connection>> m_connections;
    std::map<int, QPointer<ConnectionState>> m_connection_states;
    ConnectionState::Status m_status = ConnectionState::Status::Available;
    long long m_exit = 0;
    int m_busy_count = 0;
    bool m_active = true;
    QPointer<QtUtils::UserActivity> m_user_activity;
    QtUtils::ThrottledSignal m_changed{100, false};
    QtUtils::ThrottledSignal m_canned_changed{100, false};

signals:
    void showDialogSignal(int connection, int kind, QString text);
    void chatJoined(int connection, QString chat);
    void chatJoinedBackground(int connection, QString chat);
    void chatJoinedAlready(int connection, QString chat);
    void chatLeft(int connection, QString chat);
    void clearChat(int connection, QString chat);
    void clearChatDone(int connection, QString chat);
    // `text` is within the chat line bounds: htmlWithinBounds(.., "Chat line").
    void chatLine(int connection, QString chat, QDateTime time, QString text, QString sender, int kind);
    void clientTyping(int connection, QString chat, QString client, QString text);
    void supporterTyping(int connection, QString chat, QString user, QString text);
    void updateUsernameAndPassword(int connection);
    void clientNew(int connection, QString client);
    void clientUpdate(int connection, QString client);
    void clientGone(int connection, QString client);
    void userNew(int connection, QString user);
    void userUpdate(int connection, QString user);
    void userGone(int connection, QString user);
    void chatEvent(int connection, QString chat);

public slots:
    void checkTrEngines();
    void thereWereUpdates();
    void thereWereNoUpdates();
    void checkForUpdatesManual();
    void checkForUpdates();
    void joinChat(int connection, QString chat, bool take);
    void rejoinChat_(int connection, QString chat);
    void leaveChat(int connection, QString chat);
    void ignoreChat(int connection, QString chat, bool ignore);
    void startChatWithUser(int connection, QString user);
    void joinClientChat(int connection, QString client);
    void startProgramLink(int connection, QString chat, QMap<QString, QString> parameters, QString type);
    void sendChatLine(int connection, QString chat, QString text);
    void sendChatComment(int connection, QString chat, QString text);
    void inviteUserToChat(int connection, QString user, QString chat);
    void chatWasSeen(int connection, QString chat);
    // Gives an own chat the new-text mark until chatWasSeen, as a line
    // would: a chat the windows did not bring in front when it was opened.
    void markChatUnseen(int connection, QString chat);
    void remoteDesktop(int connection, QString chat);
    void busyInc();
    void busyDec();
    void setUserActive(bool active);
    void terminateConnection(int connection);
    void updateCanned(int connection, QString id, QMap<QString, QString> record);
    void removeCanned(int connection, QString id);
    void deleteMessage(int connection, QString message);
    void takeChat(int connection, QString chat);
    void transferChat(int connection, QString chat, QString target);
    void closeClient(int connection, QString client);
    void deleteChat(int connection, QString chat);
    void upgradeProgram(int connection, QString file);
    void askForJoinPermission(int connection, QString chat);
    void sendFile(int connection, QString chat, QString path);
    void saveUsernameAndPassword(int connection);
    void receiveFile(int connection, QString chat);
    void iAmTyping(int connection, QString chat, QString text, bool typing);
    void saveSettings();
    void refreshConnections();
    void shutDown();
    void messageReceived();
    void askForPassword();
    void handleChats();
    void handleStatus();
    void showDialog(int connection, int kind, QString text);
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private:
    void readSettings();
    // One entry of the "Connections" array, the settings' current group.
    void readConnection(QSettings& settings);
    // Writes the file's password keys as the keyring now allows.
    void blankHeldPasswords(int id);
    // 1-based position of the id among the ids, as the settings array
    // numbers it; 0 for an unknown id.
    int position(int id) const;
    void moveKeysByPosition(int removedId);
    ConnectionState* ownChatState(int connection, const QString& chat) const;
    Connection* ownChatConnection(int connection, const QString& chat) const;
    void askForPasswordOnce();
    // Dispatches the next part of each connection's payload (popping one
    // when none is under way) and queues another turn while any is left;
    // a connection whose outside text fills its share of the layout gate
    // waits until the gate hands enough back.
    void dispatchPayloads();
    bool waitsForGate(int id) const;

    // A connection's table as decoded, with the bytes it came from.
    struct DecodedTable {
        QByteArray stored;
        std::shared_ptr<const bruk::tr_engine> table;
    };
    // The table the bytes hold, null when they do not decode or pass the
    // translation limits (`pastLimit` then says which, when given); decoded
    // only when they are not the bytes decoded last for this id.
    std::shared_ptr<const bruk::tr_engine> decodedTable(int id, const QByteArray& stored,
                                                        bool* pastLimit = nullptr) const;

    AccountSecrets m_secrets;
    mutable std::map<int, DecodedTable> m_decodedTables;
    // Bounds the long chat lines of received payloads ahead of their
    // dispatch, as many at once as the layout gate measures, while the gate
    // measures the lines before them; made before the payloads, so it ends
    // after them and waits for a bounding under way.
    WorkerPool m_boundsPool{QStringLiteral("KvoTovani::BoundsAhead")};
    // A payload being dispatched over several turns, with the connection and
    // the session of that connection it came from: its later parts are
    // dispatched only while both last.
    struct PendingPayload {
        QPointer<Connection> connection;
        quint64 generation = 0;
        std::unique_ptr<PayloadParts> parts;
        // Its long chat lines, bounded ahead of their dispatch.
        std::unique_ptr<BoundsAhead> ahead;
        // The payload and its decoded lines, in its connection's ledger.
        LedgerShare held;
    };
    // The look ahead of the payload whose part is being dispatched.
    BoundsAhead* m_aheadInTurn = nullptr;
    // Takes the connection's next received payload for dispatch; false when
    // there is none.
    bool takePayload(int id, Connection* connection, quint64 generation);
    std::map<int, PendingPayload> m_payloads;
    // The next turn is a timer, not a posted call: with the windows open, a
    // call posted by a turn was delivered in the same pass over posted events
    // as that turn, some forty turns back to back (1.5 s of long chat lines)
    // before the window or a socket was looked at again.
    QTimer m_payloadTurn;
    // Fires the "no updates" notice unless an offer comes first.
    QPointer<QTimer> m_noUpdatesNotice;
    bool m_askingForPassword = false;
    bool m_askAgain = false;
};

// The registry of the program, made on first use.
Connections* connections();

// Chooses the table set of the greatest version among the installed
// "translations" file and every connection's stored table, and hands it to
// the translator (which retranslates every registered window).
void loadBestTranslations();

// The settings store of the console (organisation "QUOR", application
// "Kvo Tovani"), a fresh object per call: its path is looked at before it is
// opened, and when it ends what was set is written whole or not at all
// (CheckedSettings). For reading: a change
// takes its store from settingsStoreForChange.
std::unique_ptr<QSettings> settingsStore();
// settingsStore() for a change, or null while the file is held
// (QtUtils::settingsFileHeld: a damaged file no copy could be kept of, one
// that could not be opened, or no file at the path) or while its lock is in
// the way of a save (QtUtils::settingsLockFree, which says so).
std::unique_ptr<QSettings> settingsStoreForChange();

}  // namespace KvoTovani
