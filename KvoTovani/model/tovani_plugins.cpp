/*
 * Turns model signals into packets for the registered plug-ins. addPlugin fills g_plugins;
 * initializePlugins then makes one handler, connects it to the registry and sends "init". From
 * there each slot reads the model through m_registry and builds plain records, and sendMessage
 * packs them for send_to_all, which delivers to started plug-ins and queues for the others.
 * Plug-ins have to be added before initializePlugins, which does nothing when there are none. The
 * globals are used without a lock, so calls must not overlap across threads.
 */
#include "model/tovani_plugins.h"

#include "base/bruk_exception.h"
#include "base/bruk_fs.h"
#include "base/bruk_packet.h"
#include "core/qtutils_exe_in_thread.h"
#include "core/qtutils_strings.h"
#include "model/tovani_chat_line_text.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtCore/QMap>

#include <deque>
#include <map>
#include <memory>
#include <utility>

namespace KvoTovani {

namespace {

// One plug-in and the messages held for it. pending grows only while started is false; the first
// forced send sets started and empties it.
struct rpc_plugin {
    PluginHandle plugin;
    bool started = false;
    std::deque<netbuf> pending;
};

// Null until the first addPlugin and again after shutdownPlugins; sending and starting test for
// that and do nothing.
std::unique_ptr<std::map<std::string, rpc_plugin>> g_plugins;
// Made by the program's one initializePlugins() and kept to the end.
HandleEventsForPlugins* g_forwarding = nullptr;

// Stands in where send wants a reply handler: replies, exceptions and plug-in errors all end here
// without effect, so events are one-way.
class ignore_reply : public bruk::rpc_plugin_handle_reply_i {
public:
    static bruk::refc_obj<bruk::rpc_plugin_handle_reply_i> create()
    {
        return bruk::refc_obj<bruk::rpc_plugin_handle_reply_i>(new ignore_reply);
    }

    // The application object is dereferenced here, so it must exist whenever a plug-in asks for
    // the executor.
    bruk::executor get_executor() override { return QtUtils::exe_in_thread(QCoreApplication::instance()->thread()); }
    void handle_reply(netbuf&) override {}
    void handle_exception(const bruk::exception&) override {}
    void handle_plugin_error() override {}
};

// False when the plug-in failed to take the message.
bool deliver(rpc_plugin& entry, const netbuf& message)
{
    try {
        entry.plugin->send(message, ignore_reply::create());
        return true;
    } catch (...) {
        // A plug-in's failure ends only this delivery; nothing may reach the
        // event loop that runs the slot.
        return false;
    }
}

// Without force a message reaches started plug-ins and waits in the queue of the others. With
// force it goes to all of them and starts those not yet started, which is how "init" comes before
// any event.
void send_to_all(const netbuf& message, bool force)
{
    if (!g_plugins)
        return;
    for (auto& [name, entry] : *g_plugins) {
        if (!force && !entry.started) {
            entry.pending.push_back(message);
            continue;
        }
        deliver(entry, message);
        if (entry.started)
            continue;
        entry.started = true;
        // The queue is replayed in order of arrival, after the forced message. The first failure
        // ends the replay and the rest of the queue is dropped; later messages are still sent
        // directly.
        for (const netbuf& queued : entry.pending) {
            if (!deliver(entry, queued))
                break;
        }
        entry.pending.clear();
    }
}

// The packet is the event name followed by the arguments in the order given, so reordering a
// call's arguments changes what plug-ins must read.
template <class... Args>
void sendMessage(const char* name, const Args&... args)
{
    netbuf message;
    xstd::packet_push(message, name, args...);
    send_to_all(message, false);
}

// The numbers are spelled out rather than cast from the enum, so reordering
// ConnectionState::Status cannot change what plug-ins receive.
int pluginStatus(ConnectionState::Status status)
{
    switch (status) {
    case ConnectionState::Status::Available:
        return 0;
    case ConnectionState::Status::Busy:
        return 1;
    case ConnectionState::Status::Invisible:
        return 2;
    default:
        return -1;
    }
}

// The std::set sorts by bytes, so the same texts give the same packet whatever order the QSet
// iterates in.
std::set<std::string> utf8Set(const QSet<QString>& texts)
{
    std::set<std::string> out;
    for (const QString& text : texts)
        out.insert(QtUtils::toUtf8(text));
    return out;
}

// Both lie far above the numbers of the key tables (0 to 12), so a mapped field cannot overwrite
// them.
constexpr int idField = 1000;
constexpr int meField = 1001;

}  // namespace

void loadPlugins()
{
    // Nothing here turns an entry into a plug-in: the folder is only listed,
    // and a folder that cannot be read is as good as an empty one.
    try {
        bruk::read_dir folder("plugins");
        while (!folder.next().empty()) {
        }
    } catch (const bruk::exception&) {
    }
}

// A name already present is replaced, queue included. The new entry is not started: it collects
// messages until the next "init".
void addPlugin(const std::string& name, PluginHandle plugin)
{
    if (!g_plugins)
        g_plugins = std::make_unique<std::map<std::string, rpc_plugin>>();
    (*g_plugins)[name] = rpc_plugin{std::move(plugin), false, {}};
}

// The check comes first so that connections() is not called when there is no plug-in to serve.
void initializePlugins()
{
    if (!g_plugins)
        return;
    initializePlugins(*connections());
}

void initializePlugins(Connections& registry)
{
    if (!g_plugins)
        return;
    // A second start (tests start once per registry) replaces the first.
    delete g_forwarding;
    // Deleting the earlier handler also removed its connections, so no event is forwarded twice.
    g_forwarding = new HandleEventsForPlugins(registry);
    HandleEventsForPlugins* handler = g_forwarding;
    // Queued slots run from the event loop after the emitter has returned, so plug-in calls never
    // run inside a model change. The records then show the model as it is when the slot runs, not
    // as it was at the signal.
    const auto queued = Qt::QueuedConnection;
    QObject::connect(&registry, &Connections::clientNew, handler, &HandleEventsForPlugins::clientNew, queued);
    QObject::connect(&registry, &Connections::clientUpdate, handler, &HandleEventsForPlugins::clientUpdate, queued);
    QObject::connect(&registry, &Connections::clientGone, handler, &HandleEventsForPlugins::clientGone, queued);
    QObject::connect(&registry, &Connections::userNew, handler, &HandleEventsForPlugins::userNew, queued);
    QObject::connect(&registry, &Connections::userUpdate, handler, &HandleEventsForPlugins::userUpdate, queued);
    QObject::connect(&registry, &Connections::userGone, handler, &HandleEventsForPlugins::userGone, queued);
    QObject::connect(&registry, &Connections::chatEvent, handler, &HandleEventsForPlugins::chatEvent, queued);
    QObject::connect(&registry, &Connections::chatLine, handler, &HandleEventsForPlugins::chatMessage, queued);
    QObject::connect(&registry, &Connections::clearChat, handler, &HandleEventsForPlugins::clearChat, queued);
    QObject::connect(&registry, &Connections::clearChatDone, handler, &HandleEventsForPlugins::clearChatDone, queued);
    for (const auto& [name, entry] : *g_plugins)
        qDebug().noquote() << "Starting plugin" << QString::fromStdString(name);
    // Forced, so it starts every plug-in and releases what was queued. On a second start, plug-ins
    // already started receive it again.
    netbuf init;
    xstd::packet_push(init, "init");
    send_to_all(init, true);
}

// Messages still queued go with the map. The handler stays connected; events that arrive later
// stop at the null check in send_to_all.
void shutdownPlugins()
{
    g_plugins.reset();
}

// Only a reference to the registry is kept, so the registry must exist whenever a slot runs.
HandleEventsForPlugins::HandleEventsForPlugins(Connections& registry, QObject* parent)
    : QObject(parent),
      m_registry(registry)
{
}

// An unknown key gives -1 and the caller leaves the field out, so a new key stays invisible to
// plug-ins until it has a number here.
int HandleEventsForPlugins::map_client_info(const QString& key)
{
    static const QMap<QString, int> fields{
        {QStringLiteral("nick"), 0},         {QStringLiteral("email"), 1},    {QStringLiteral("start-time"), 2},
        {QStringLiteral("location"), 3},     {QStringLiteral("referrer"), 4}, {QStringLiteral("browser"), 5},
        {QStringLiteral("country_code"), 6}, {QStringLiteral("country"), 7},  {QStringLiteral("city"), 8},
        {QStringLiteral("ip"), 9},           {QStringLiteral("intip"), 10},   {QStringLiteral("rdns"), 11},
        {QStringLiteral("chatsid"), 12},
    };
    return fields.value(key, -1);
}

// Not interchangeable with the client table: "country_code" is 3 here and 6 there.
int HandleEventsForPlugins::map_user_info(const QString& key)
{
    static const QMap<QString, int> fields{
        {QStringLiteral("nick"), 0},         {QStringLiteral("email"), 1},   {QStringLiteral("face"), 2},
        {QStringLiteral("country_code"), 3}, {QStringLiteral("country"), 4}, {QStringLiteral("city"), 5},
    };
    return fields.value(key, -1);
}

ConnectionInfo HandleEventsForPlugins::connection_info(int connection) const
{
    ConnectionInfo out;
    const Connection* conn = m_registry.connection(connection);
    if (!conn)
        return out;
    out.info[idField] = std::to_string(connection);
    out.info[0] = QtUtils::toUtf8(conn->server);
    out.info[1] = QtUtils::toUtf8(conn->user);
    out.info[2] = QtUtils::toUtf8(conn->description);
    return out;
}

ClientInfo HandleEventsForPlugins::client_info(int connection, const QString& client) const
{
    ClientInfo out;
    const ConnectionState* state = m_registry.connection_state(connection);
    if (state) {
        // An unknown client gives an empty map, so the loop is skipped and the record holds its id
        // alone.
        const ConnectionState::TextMap data = state->clients.value(client);
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.key() == QLatin1String("custom_fields")) {
                const QMap<QString, QString> fields = Connections::parseCustomFieldsMap(it.value());
                for (auto field = fields.cbegin(); field != fields.cend(); ++field)
                    out.customFields[QtUtils::toUtf8(field.key())] = QtUtils::toUtf8(field.value());
                // Custom fields travel in a map of their own under their own names, so they skip
                // the numbering below.
                continue;
            }
            const int number = map_client_info(it.key());
            if (number >= 0)
                out.info[number] = QtUtils::toUtf8(it.value());
        }
    }
    // Set outside the check, so that a "gone" event still names its client when the model no
    // longer knows the client or the connection.
    out.info[idField] = QtUtils::toUtf8(client);
    return out;
}

UserInfo HandleEventsForPlugins::user_info(int connection, const QString& user) const
{
    UserInfo out;
    const ConnectionState* state = m_registry.connection_state(connection);
    if (state) {
        const ConnectionState::TextMap data = state->users.value(user);
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.key() == QLatin1String("status")) {
                // Without a "status" entry the record keeps its initial -1, the same number that
                // unlisted statuses get.
                out.status = pluginStatus(ConnectionState::statusFromString(it.value()));
                continue;
            }
            const int number = map_user_info(it.key());
            if (number >= 0)
                out.info[number] = QtUtils::toUtf8(it.value());
        }
        out.me = user == state->my_id;
        out.chats = utf8Set(state->user_chats.value(user));
        out.filters = utf8Set(state->user_filters.value(user));
        // For other users the field is absent rather than "0", so its presence is the signal.
        if (out.me)
            out.info[meField] = "1";
    }
    out.info[idField] = QtUtils::toUtf8(user);
    return out;
}

ChatInfo HandleEventsForPlugins::chat_info(int connection, const QString& chat) const
{
    ChatInfo out;
    out.info[idField] = QtUtils::toUtf8(chat);
    const ConnectionState* state = m_registry.connection_state(connection);
    if (!state)
        return out;
    QList<QString> clients;
    QList<QString> users;
    state->chatMembers(chat, &clients, &users);
    for (const QString& client : clients)
        out.visitors.insert(QtUtils::toUtf8(client));
    // The own id becomes the member flag and stays out of operators. With users {me, u7}, member
    // is true, operators is {u7} and alone is false.
    for (const QString& user : users) {
        if (user == state->my_id)
            out.member = true;
        else
            out.operators.insert(QtUtils::toUtf8(user));
    }
    // An empty member list is not enough: the connection must also be logged in and the chat have
    // no entry in m_joinDeadlines.
    out.alone = out.member && out.visitors.empty() && out.operators.empty() && m_registry.loggedIn(connection) &&
        state->m_joinDeadlines.count(chat) == 0;
    // The conditional binds more loosely than ||, so either test gives "1". A chat in
    // was_client_chat keeps it after its visitors have left.
    out.info[0] = !out.visitors.empty() || state->was_client_chat.contains(chat) ? "1" : "";
    return out;
}

// Fills what the three message events share; info and sender are left to the caller, and a sender
// left alone stays the null one.
void HandleEventsForPlugins::message_info_basic(MessageInfo& message, int connection, const QString& chat,
                                                int kind) const
{
    message.chat = chat_info(connection, chat);
    message.connection = connection_info(connection);
    message.kind = kind;
}

// The slots below pass 0 for new, 1 for updated and 2 for gone; userEvent uses the same numbers.
void HandleEventsForPlugins::clientEvent(int event, int connection, const QString& client)
{
    sendMessage("client_event", event, connection_info(connection), client_info(connection, client));
}

void HandleEventsForPlugins::userEvent(int event, int connection, const QString& user)
{
    sendMessage("user_event", event, connection_info(connection), user_info(connection, user));
}

void HandleEventsForPlugins::clientNew(int connection, QString client)
{
    clientEvent(0, connection, client);
}

void HandleEventsForPlugins::clientUpdate(int connection, QString client)
{
    clientEvent(1, connection, client);
}

void HandleEventsForPlugins::clientGone(int connection, QString client)
{
    clientEvent(2, connection, client);
}

void HandleEventsForPlugins::userNew(int connection, QString user)
{
    userEvent(0, connection, user);
}

void HandleEventsForPlugins::userUpdate(int connection, QString user)
{
    userEvent(1, connection, user);
}

void HandleEventsForPlugins::userGone(int connection, QString user)
{
    userEvent(2, connection, user);
}

void HandleEventsForPlugins::chatEvent(int connection, QString chat)
{
    sendMessage("chat_event", connection_info(connection), chat_info(connection, chat));
}

void HandleEventsForPlugins::chatMessage(int connection, QString chat, QDateTime time, QString text, QString sender,
                                         int kind)
{
    MessageInfo message;
    message_info_basic(message, connection, chat, kind);
    message.info[0] = QtUtils::toUtf8(text);
    // Whole seconds since the epoch, in decimal; milliseconds are lost, so two lines within one
    // second can carry the same time.
    message.info[1] = std::to_string(time.toSecsSinceEpoch());
    message.info[2] = QtUtils::toUtf8(chatLineExtractCanned(text));
    // The kind decides which table the sender is looked up in. Any other kind keeps the null
    // sender, packed as the tag 1 alone.
    if (kind == 0)
        message.sender.assign_from(client_info(connection, sender));
    else if (kind == 1 || kind == 2)
        message.sender.assign_from(user_info(connection, sender));
    sendMessage("message_event", message);
}

void HandleEventsForPlugins::clearChat(int connection, QString chat)
{
    MessageInfo message;
    // Clearing shares the "message_event" name with real lines, so the negative kind is what tells
    // them apart: -2 here, -1 in clearChatDone. Neither sets a text, time or sender.
    message_info_basic(message, connection, chat, -2);
    sendMessage("message_event", message);
}

void HandleEventsForPlugins::clearChatDone(int connection, QString chat)
{
    MessageInfo message;
    message_info_basic(message, connection, chat, -1);
    sendMessage("message_event", message);
}

}  // namespace KvoTovani
