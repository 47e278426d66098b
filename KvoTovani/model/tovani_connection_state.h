// KvoTovani::ConnectionState: everything the console knows about one chat
// server - clients, supporters (users), own chats and their marks, canned
// responses, the server's copies of the account and settings records, the
// pending requests and the login flags.
//
// The protocol dispatcher is the only writer of server data; the registry and
// the chat lifecycle change the own chats and the status fields; views read
// the members directly. A chat is "own" when its id is in `mychats`.
// clearData() drops the server's data when a connection ends or a new login
// starts, and keeps what must survive it (status, login flag, own chats and
// their join deadlines, the request counter).
//
// A model made without a Connection and with `logged_in` set is the request
// double of the tests: its requests are issued without a network, and the
// test completes them (a reply through handleReplyBegin, or emitData), fails
// them or lets them time out.
//
// Ownership: a Qt object made with its Connection as parent (tests make it
// without one). It owns its four server records (children, replaced by
// clearData; the old ones are deleted through the event loop), its
// PreventAloneInChat timer; its destruction schedules the deletion of every
// request it issued (which then ends with "Request cancelled"). Requests are
// reached through guarded pointers only.
// GUI thread only; nothing throws but allocation.
#pragma once

#include "model/tovani_bounding_holds.h"
#include "model/tovani_byte_ledger.h"
#include "model/tovani_counted_canned.h"
#include "model/tovani_counted_map.h"
#include "model/tovani_recent_requests.h"
#include "model/tovani_request.h"
#include "model/tovani_settings_records.h"
#include "model/tovani_user_chats.h"
#include "model/tovani_view_changes.h"
#include "model/tovani_waiting_lines.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QIcon>

class QColor;
class QFont;

#include <map>
#include <memory>
#include <optional>

namespace QtUtils {
class VisualDebuggerInspect;
}

namespace KvoTovani {

class ChatRoster;
class PreventAloneInChat;

class ConnectionState : public QObject {
    Q_OBJECT

public:
    // Ordered: a smaller value is a more restricted status.
    enum class Status : int { Offline = 0, Invisible = 1, Busy = 2, Available = 3 };

    using TextMap = QMap<QString, QString>;
    using TextSet = QSet<QString>;

    ConnectionState(int connection, QObject* parent);
    ConnectionState(const ConnectionState&) = delete;
    ConnectionState& operator=(const ConnectionState&) = delete;

    // The protocol word ("offline", "invisible", "busy", "available"); any
    // other text, the empty one included, is offline. Case-sensitive.
    static Status statusFromString(const QString& word);
    // The word; "" outside 0..3.
    static QString statusToString(Status status);
    // The display word ("offline", "unavailable", "busy", "available")
    // translated in the caller's context; "" outside 0..3.
    static QString statusToNiceString(const char* context, Status status);
    static QString statusToNiceString(const char* context, const QString& word);
    // Offline, unavailable and busy have their own icons; every other value
    // shows the "person" icon.
    static QIcon iconForStatus(Status status);
    static QString iconPathForStatus(Status status);

    // Empties the server's data (see the header comment): one clientGone per
    // client and one userGone per user in ascending id order, then one
    // chatEvent per chat they were in, then "Connection broken" to every
    // pending request.
    void clearData();

    // A new pending request of this type with the next id, ending by itself
    // after `seconds`; null (nothing issued) while not logged in. Nothing is
    // sent: the caller sends the request lines.
    Request* makeRequest(const QString& type, int seconds);
    // The type issued under a request id, pending or ended lately; "" when
    // unknown.
    QString requestType(const QString& id) const;

    // View queries: they read the model only. Texts for a caller are
    // translated in the caller's context (its class name); lists of names
    // are joined with ", ", empty names skipped. Unknown ids give "" and
    // empty lists.

    // The client's "nick", shortened to `limit` characters when it is > 0.
    QString clientName(const QString& client, int limit = 0) const;
    QString userName(const QString& user) const;
    // The user's name, in parentheses in a client chat that another user
    // supports.
    QString userChatName(const QString& user, const QString& chat) const;
    QString usersShortList(const QString& chat, const QList<QString>& users) const;
    QString usersShortList(const QString& chat) const;
    QString niceFilterName(const QString& filter) const;
    // "country_code", "country" and "city", joined.
    static QString locationString(const QMap<QString, QString>& data);

    // Appends to each list given: the chat's clients by name, then its users
    // (the supporter too, when the server lists him) by name.
    void chatMembers(const QString& chat, QList<QString>* clients, QList<QString>* users) const;
    // A client in the chat, or a user (other than my_id when excludeMyself).
    bool anybodyInChat(const QString& chat, bool excludeMyself) const;

    void getClientsSortedByName(QList<QString>& out) const;
    void getUsersSortedByName(QList<QString>& out) const;
    // By title (as getChatData gives it), ties by id.
    void getChatsSortedByName(const char* context, const QString& user, QList<QString>& out,
                              const ChatRoster* roster = nullptr) const;

    // Title, icon, colour and font of a chat's row or tab; the font is only
    // made bold (never made normal) and each output may be null.
    //
    // A roster of this model, made for the current refresh, spares both
    // queries a scan of all clients and users per chat; the results are the
    // same.
    void getChatData(const char* context, const QString& chat, QString& title, QIcon* icon, QColor* color,
                     QFont* font, const ChatRoster* roster = nullptr) const;

    // "CHAT_HTTP_ID=<chat>", then "&" and the chat's notification parameters.
    QString chatHttpNotification(const QString& chat) const;
    // The invitation links with the chat id in their query; link2 is left
    // alone when the server gave no second link.
    void getInviteLink(const QString& chat, QString& link, QString& link2) const;

    const int m_connectionId;
    // Everything kept because of what the server sent counts here; made
    // before and given back after every counted member below.
    const std::shared_ptr<ByteLedger> m_ledger;
    quint64 request_id = 0;
    Status status = Status::Offline;
    Status last_reported_status = Status::Offline;
    bool logged_in = false;
    TextSet mychats;
    TextSet mychat_ignored;
    QString my_id;
    QString domain_name;
    CountedMap<TextMap> clients{m_ledger};
    CountedMap<QList<QString>> waiting_for{m_ledger};
    CountedMap<TextMap> users{m_ledger};
    CountedMap<TextSet> user_filters{m_ledger};
    UserChats user_chats{m_ledger};
    TextMap filter_names;
    TextSet chat_new_text;
    TextSet no_supporter_for;
    CountedMap<QString> chat_http_notification{m_ledger};
    TextSet was_client_chat;
    TextSet chat_had_others;
    CountedCannedSet canned{m_ledger};
    QPointer<AccountData> m_account;
    QPointer<KvoRivetSettings> m_rivetSettings;
    QPointer<IntegrationSettings> m_integrationSettings;
    QPointer<ScheduleSettings> m_scheduleSettings;
    // The server's account record ("!domain-data") arrived since the last
    // clearData.
    bool m_accountReceived = false;
    QString invite_link;
    QString invite_chatsid;
    QString invite_link2;
    QMap<QString, QPointer<Request>> requests;
    CountedMap<QString> chat_client_nick{m_ledger};
    CountedMap<QString> chat_supporter{m_ledger};
    CountedMap<QString> chat_customization{m_ledger};
    // chat -> (file id -> local path)
    QMap<QString, TextMap> m_offeredFiles;
    // own chat -> bruk::relative_time (ms) until which the supporter does not
    // count as alone in it
    std::map<QString, long long> m_joinDeadlines;
    std::optional<qint64> start_sound_after;
    std::optional<qint64> disable_sound_after;
    // Received batches and file packets the transport holds for the GUI
    // thread, and what it read of frames not yet whole, as it last told
    // (Connection::queuedBytes).
    LedgerShare m_received{m_ledger};
    // Its outside text waiting in the layout gate, counted in the ledger.
    const std::shared_ptr<WaitingLines> m_waitingLines = std::make_shared<WaitingLines>(m_ledger);
    // How long its dispatch waited for long lines being bounded, of late.
    const std::shared_ptr<BoundingHolds> m_boundingHolds = std::make_shared<BoundingHolds>();
    // What the lists must refresh; whoever changes shown data notes it here.
    ViewChanges m_viewChanges;

    PreventAloneInChat* preventAloneInChat() const { return m_preventAlone; }

signals:
    void clientGone(int connection, QString client);
    void userGone(int connection, QString user);
    void chatEvent(int connection, QString chat);

public slots:
    void qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect);

private slots:
    void cleanRequest(QString id);

private:
    RecentRequests m_recentRequests;
    PreventAloneInChat* m_preventAlone;
};

}  // namespace KvoTovani
