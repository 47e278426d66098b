/*
 * Holds and resets what is known of one server session, and issues the requests that wait for the
 * server's replies. clearData ends a session in a fixed order: announce clients and users as gone
 * while their data can still be read, empty the containers, replace the settings records, then
 * fail the pending requests. makeRequest and cleanRequest keep the table of pending requests, and
 * the memory of recent ones lets requestType name a request that has left the table.
 */
#include "model/tovani_connection_state.h"

#include "core/qtutils_variant.h"
#include "core/qtutils_vdb_optin.h"
#include "model/tovani_chat_events.h"

#include <QtCore/QTimer>

namespace KvoTovani {
namespace {

template <class Record>
void renew(QPointer<Record>& record, QObject* parent)
{
    // Deferred deletion keeps the old record valid for code still running with a pointer to it,
    // while the member switches to a fresh record at once.
    if (record)
        record->deleteLater();
    record = new Record(parent);
}

}  // namespace

ConnectionState::ConnectionState(int connection, QObject* parent)
    : QObject(parent),
      m_connectionId(connection),
      m_ledger(std::make_shared<ByteLedger>(connection)),
      m_account(new AccountData(this)),
      m_rivetSettings(new KvoRivetSettings(this)),
      m_integrationSettings(new IntegrationSettings(this)),
      m_scheduleSettings(new ScheduleSettings(this)),
      m_preventAlone(new PreventAloneInChat(this))
{
}

void ConnectionState::clearData()
{
    // Filled in the two loops while the entries still exist, and delivered by notify() before
    // anything is cleared.
    ChatEventBuffer events(m_connectionId);
    // Receivers run at once and may read or change the model: iterate copies.
    const QList<QString> clientIds = clients.keys();
    for (const QString& client : clientIds) {
        events.addClient(this, client);
        emit clientGone(m_connectionId, client);
    }
    const QList<QString> userIds = users.keys();
    for (const QString& user : userIds) {
        events.addUser(this, user);
        emit userGone(m_connectionId, user);
    }
    events.notify(this, &ConnectionState::chatEvent);
    m_viewChanges.noteAll();

    // logged_in, mychats, mychat_ignored and request_id are not reset by these lines. As the
    // counter runs on, new requests do not reuse the ids of the ended session.
    my_id.clear();
    domain_name.clear();
    clients.clear();
    no_supporter_for.clear();
    users.clear();
    user_filters.clear();
    user_chats.clear();
    filter_names.clear();
    chat_new_text.clear();
    chat_http_notification.clear();
    was_client_chat.clear();
    chat_had_others.clear();
    chat_client_nick.clear();
    chat_supporter.clear();
    chat_customization.clear();
    invite_link.clear();
    invite_chatsid.clear();
    invite_link2.clear();
    waiting_for.clear();
    m_offeredFiles.clear();
    start_sound_after.reset();
    disable_sound_after.reset();
    canned.clear();
    m_accountReceived = false;

    renew(m_account, this);
    renew(m_rivetSettings, this);
    renew(m_integrationSettings, this);
    renew(m_scheduleSettings, this);

    // Copied because a failing request may leave the table through cleanRequest during the loop.
    // Requests fail last, so their handlers meet the emptied model; the null test skips a request
    // that an earlier handler destroyed.
    const QList<QPointer<Request>> pending = requests.values();
    for (const QPointer<Request>& request : pending) {
        if (request)
            request->emitError(QStringLiteral("Connection broken"));
    }
}

Request* ConnectionState::makeRequest(const QString& type, int seconds)
{
    // Callers must expect null: without a login no id is used up and no timer starts.
    if (!logged_in)
        return nullptr;
    // The id is the counter before the increment: at 5 this request is "5" and the next one "6".
    const QString id = QString::number(request_id);
    ++request_id;
    auto* request = new Request(type, id);
    // The request is created without a parent, so this connection ties its end to that of the
    // model.
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    connect(request, &Request::clean, this, &ConnectionState::cleanRequest);
    // The request is the timer's context, so destroying it cancels the call. With 30 seconds the
    // timeout comes after 30000 ms.
    QTimer::singleShot(seconds * 1000, request, &Request::timeout);
    requests.insert(id, request);
    // Noted at creation, so that requestType can still answer for a reply that comes after the
    // request was cleaned.
    m_recentRequests.remember(id, type);
    return request;
}

QString ConnectionState::requestType(const QString& id) const
{
    const QPointer<Request> pending = requests.value(id);
    if (pending)
        return pending->m_type;
    return m_recentRequests.typeOf(id);
}

void ConnectionState::cleanRequest(QString id)
{
    // Drops only the table entry; the request object is not deleted here.
    requests.remove(id);
}

void ConnectionState::qtutils_vdb_inspect(QtUtils::VisualDebuggerInspect* inspect)
{
    inspect->addMember(QStringLiteral("request_id"), request_id);
    inspect->addMember(QStringLiteral("statusToString(status)"), statusToString(status));
    inspect->addMember(QStringLiteral("statusToString(last_reported_status)"), statusToString(last_reported_status));
    inspect->addMember(QStringLiteral("logged_in"), logged_in);
    inspect->addMember(QStringLiteral("mychats"), QtUtils_makeQVariant(mychats));
    inspect->addMember(QStringLiteral("mychat_ignored"), QtUtils_makeQVariant(mychat_ignored));
    inspect->addMember(QStringLiteral("my_id"), my_id);
    inspect->addMember(QStringLiteral("domain_name"), domain_name);
    inspect->addMember(QStringLiteral("clients"), QtUtils_makeQVariant(clients.map()));
    inspect->addMember(QStringLiteral("waiting_for"), QtUtils_makeQVariant(waiting_for.map()));
    inspect->addMember(QStringLiteral("users"), QtUtils_makeQVariant(users.map()));
    inspect->addMember(QStringLiteral("user_filters"), QtUtils_makeQVariant(user_filters.map()));
    inspect->addMember(QStringLiteral("user_chats"), QtUtils_makeQVariant(user_chats.map()));
    inspect->addMember(QStringLiteral("filter_names"), QtUtils_makeQVariant(filter_names));
    inspect->addMember(QStringLiteral("chat_new_text"), QtUtils_makeQVariant(chat_new_text));
    inspect->addMember(QStringLiteral("chat_http_notification"), QtUtils_makeQVariant(chat_http_notification.map()));
    inspect->addMember(QStringLiteral("was_client_chat"), QtUtils_makeQVariant(was_client_chat));
    inspect->addMember(QStringLiteral("chat_client_nick"), QtUtils_makeQVariant(chat_client_nick.map()));
    inspect->addMember(QStringLiteral("chat_supporter"), QtUtils_makeQVariant(chat_supporter.map()));
    inspect->addMember(QStringLiteral("chat_customization"), QtUtils_makeQVariant(chat_customization.map()));
    inspect->addMember(QStringLiteral("canned"), QtUtils_makeQVariant(canned.records()));
    inspect->addMember(QStringLiteral("invite_link"), invite_link);
    inspect->addMember(QStringLiteral("invite_chatsid"), invite_chatsid);
    // Shows the ids alone, not the request objects.
    inspect->addMember(QStringLiteral("requests.keys()"), QtUtils_makeQVariant(requests.keys()));
}

}  // namespace KvoTovani
