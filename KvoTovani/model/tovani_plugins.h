// The plug-in interface: every visitor, operator and chat event and every
// chat line of every connection becomes one message (a netbuf in the packet
// form of tovani_plugin_records.h, the message name read first) handed to
// each plug-in in the plug-in table, in plug-in name order.
//
// This system has no plug-in host: loadPlugins() only lists the "plugins"
// folder and the table stays absent, so initializePlugins() creates and
// connects nothing and shutdownPlugins() does nothing. A host (and the tests)
// enters plug-ins with addPlugin() before initializePlugins().
//
// Messages: "init" (the name only, forced: it starts each plug-in);
// "client_event" and "user_event" (event 0 new, 1 update, 2 gone; the
// ConnectionInfo; the ClientInfo or UserInfo); "chat_event" (ConnectionInfo,
// ChatInfo); "message_event" (MessageInfo; kind -2 a clear, -1 a clear done).
// A plug-in receives nothing before "init"; what was produced before it
// follows it, in order. A delivery that throws ends only itself; while the
// queue is flushed after "init", the first failure drops the rest.
//
// Ownership: the table owns its plug-in handles and queued messages until
// shutdownPlugins(); the forwarding object (HandleEventsForPlugins) lives
// until the process ends (a second initializePlugins() replaces it).
// Records are built when the slot runs, from the model as it then is: after
// a gone event only the ids and the connection data may be left.
//
// GUI thread only (events arrive through queued connections; replies are
// delivered on the GUI thread and ignored). Nothing throws out of a slot.
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_refc.h"
#include "base/bruk_rpc_plugin.h"
#include "model/tovani_plugin_records.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <string>

namespace KvoTovani {

class Connections;

using PluginHandle = bruk::refc_obj<bruk::rpc_plugin_i>;

void loadPlugins();
// Enters a plug-in into the table (not started, nothing queued), making the
// table when there is none; a plug-in of the same name is replaced.
void addPlugin(const std::string& name, PluginHandle plugin);
// Without a table, returns at once. Otherwise connects the forwarding
// object to the registry (connections() in the program), logs "Starting
// plugin" with each plug-in's name and sends "init".
void initializePlugins();
void initializePlugins(Connections& registry);
// Deletes the table: every handle and queued message is released.
void shutdownPlugins();

class HandleEventsForPlugins : public QObject {
    Q_OBJECT

public:
    explicit HandleEventsForPlugins(Connections& registry, QObject* parent = nullptr);

    // The records, from the registry's model; unknown ids give the id alone
    // (an unknown connection gives an empty ConnectionInfo).
    ConnectionInfo connection_info(int connection) const;
    ClientInfo client_info(int connection, const QString& client) const;
    UserInfo user_info(int connection, const QString& user) const;
    ChatInfo chat_info(int connection, const QString& chat) const;
    // Fills `message.chat`, `message.connection` and `message.kind`.
    void message_info_basic(MessageInfo& message, int connection, const QString& chat, int kind) const;
    // The field number of a key of the visitor's or operator's record, -1
    // for keys that plug-ins do not get.
    static int map_client_info(const QString& key);
    static int map_user_info(const QString& key);

public slots:
    void clientNew(int connection, QString client);
    void clientUpdate(int connection, QString client);
    void clientGone(int connection, QString client);
    void userNew(int connection, QString user);
    void userUpdate(int connection, QString user);
    void userGone(int connection, QString user);
    void chatEvent(int connection, QString chat);
    void chatMessage(int connection, QString chat, QDateTime time, QString text, QString sender, int kind);
    void clearChat(int connection, QString chat);
    void clearChatDone(int connection, QString chat);

private:
    void clientEvent(int event, int connection, const QString& client);
    void userEvent(int event, int connection, const QString& user);

    Connections& m_registry;
};

}  // namespace KvoTovani
