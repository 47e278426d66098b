#include "model/tovani_handle_connection.h"

#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_file_packet.h"

#include <QtCore/QDebug>
#include <QtCore/QQueue>

namespace KvoTovani {

HandleConnection::HandleConnection(int id, Connection* connection, ConnectionState* state)
    : QObject(connection),
      m_connectionId(id),
      m_connection(connection),
      m_state(state)
{
    connect(connection, &Connection::useTrEngine, this, &HandleConnection::useTrEngine);
    connect(connection, &Connection::programUpdate, this, &HandleConnection::programUpdate);
    connect(connection, &Connection::filePacket, this, &HandleConnection::filePacket);
}

void HandleConnection::useTrEngine(QByteArray table)
{
    qDebug() << "Translation table not used:" << table.size() << "bytes";
}

void HandleConnection::programUpdate(QString file, QString description)
{
    qDebug() << "Program update not offered:" << file << description;
}

void HandleConnection::filePacket()
{
    if (!m_connection)
        return;
    QQueue<QPointer<FilePacket>> packets;
    m_connection->takeFilePackets(packets);
    for (const QPointer<FilePacket>& packet : packets) {
        if (packet)
            packet->deleteLater();
    }
}

}  // namespace KvoTovani
