#include "tovani_connection_state.h"

#include <QTimer>

#include "core/qtutils_inspect.h"
#include "core/qtutils_variant.h"
#include "tovani_chat_events.h"

namespace KvoTovani {

ConnectionState::ConnectionState(int connection, QObject* parent)
    : QObject(parent)
    , connection_id(connection)
    , account(new AccountData(this))
    , rivet_settings(new KvoRivetSettings(this))
    , integration_settings(new IntegrationSettings(this))
    , schedule_settings(new ScheduleSettings(this))
    , m_prevent_alone(new PreventAloneInChat(this))
{
}

void ConnectionState::clearData()
{
    ChatEventBuffer events(connection_id);
    // Receivers run at once and may read or change the model: iterate copies.
    const QList<QString> clientIds = clients.keys();
    for (const QString& client : clientIds) {
        events.addClient(this, client);
        emit clientGone(connection_id, client);
    }
    const QList<QString> userIds = users.keys();
    for (const QString& user : userIds) {
        events.addUser(this, user);
        emit userGone(connection_id, user);
    }
    events.notify(this, &ConnectionState::chatEvent);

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
    offered_files.clear();
    start_sound_after.reset();
    disable_sound_after.reset();
    canned.clear();
    account_received = false;

    if (account)
        account->deleteLater();
    account = new AccountData(this);
    if (rivet_settings)
        rivet_settings->deleteLater();
    rivet_settings = new KvoRivetSettings(this);
    if (integration_settings)
        integration_settings->deleteLater();
    integration_settings = new IntegrationSettings(this);
    if (schedule_settings)
        schedule_settings->deleteLater();
    schedule_settings = new ScheduleSettings(this);

    const QList<QPointer<Request>> pending = requests.values();
    for (const QPointer<Request>& request : pending) {
        if (request)
            request->emitError(QStringLiteral("Connection broken"));
    }
}

Request* ConnectionState::makeRequest(const QString& type, int seconds)
{
    if (!logged_in)
        return nullptr;
    const QString id = QString::number(request_id);
    ++request_id;
    auto* request = new Request(type, id);
    connect(this, &QObject::destroyed, request, &QObject::deleteLater);
    connect(request, &Request::clean, this, &ConnectionState::cleanRequest);
    QTimer::singleShot(seconds * 1000, request, &Request::timeout);
    requests.insert(id, request);
    m_recent_requests.remember(id, type);
    return request;
}

QString ConnectionState::requestType(const QString& id) const
{
    const QPointer<Request> pending = requests.value(id);
    if (pending)
        return pending->m_type;
    return m_recent_requests.typeOf(id);
}

void ConnectionState::cleanRequest(QString id)
{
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
    inspect->addMember(QStringLiteral("clients"), QtUtils_makeQVariant(clients));
    inspect->addMember(QStringLiteral("waiting_for"), QtUtils_makeQVariant(waiting_for));
    inspect->addMember(QStringLiteral("users"), QtUtils_makeQVariant(users));
    inspect->addMember(QStringLiteral("user_filters"), QtUtils_makeQVariant(user_filters));
    inspect->addMember(QStringLiteral("user_chats"), QtUtils_makeQVariant(user_chats));
    inspect->addMember(QStringLiteral("filter_names"), QtUtils_makeQVariant(filter_names));
    inspect->addMember(QStringLiteral("chat_new_text"), QtUtils_makeQVariant(chat_new_text));
    inspect->addMember(QStringLiteral("chat_http_notification"), QtUtils_makeQVariant(chat_http_notification));
    inspect->addMember(QStringLiteral("was_client_chat"), QtUtils_makeQVariant(was_client_chat));
    inspect->addMember(QStringLiteral("chat_client_nick"), QtUtils_makeQVariant(chat_client_nick));
    inspect->addMember(QStringLiteral("chat_supporter"), QtUtils_makeQVariant(chat_supporter));
    inspect->addMember(QStringLiteral("chat_customization"), QtUtils_makeQVariant(chat_customization));
    inspect->addMember(QStringLiteral("canned"), QtUtils_makeQVariant(canned));
    inspect->addMember(QStringLiteral("invite_link"), invite_link);
    inspect->addMember(QStringLiteral("invite_chatsid"), invite_chatsid);
    inspect->addMember(QStringLiteral("requests.keys()"), QtUtils_makeQVariant(requests.keys()));
}

}  // namespace KvoTovani
