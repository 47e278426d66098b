// KvoTovani::HandleConnection: the per-connection handler of the
// translation tables, update offers and file packets a server sends.
//
// Made by the registry for every connection it registers, as a child of that
// connection. Until those services are built it takes the connection's
// signals and lets each file packet go (a packet deleted unanswered).
// GUI thread only; nothing throws out of a slot.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace KvoTovani {

class Connection;
class ConnectionState;

class HandleConnection : public QObject {
    Q_OBJECT

public:
    HandleConnection(int id, Connection* connection, ConnectionState* state);

    const int m_connectionId;

public slots:
    void useTrEngine(QByteArray table);
    void programUpdate(QString file, QString description);
    void filePacket();

private:
    QPointer<Connection> m_connection;
    QPointer<ConnectionState> m_state;
};

}  // namespace KvoTovani
