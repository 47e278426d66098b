// KvoTovani::HandleConnection: the per-connection handler of the
// translation tables, update offers and file requests a server sends.
//
// Made by the registry for every connection it registers, as a child of that
// connection (the connection owns it). File requests are answered from the
// connection state's table of offered files, looked up by chat and file id
// together; a file is opened afresh for every request and one "read" returns
// at most kReadLimit bytes. Only a regular file is served: anything else put
// under an offered path (a folder, a FIFO) is answered "error", as reading it
// could block the GUI thread.
//
// GUI thread only; nothing throws out of a slot.
#pragma once

#include "base/bruk_netbuf.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <string>

class QFile;

namespace KvoTovani {

class Connection;
class ConnectionState;

class HandleConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kReadLimit = 65536;

    HandleConnection(int id, Connection* connection, ConnectionState* state);

    // The path offered under the chat and file id (UTF-8); false when none.
    static bool file_name(QString& path, ConnectionState* state, const std::string& chat, const std::string& file);
    // The offered file opened for reading; null when nothing is offered
    // under the ids or the path is not a regular file that can be opened.
    static std::unique_ptr<QFile> open_file(ConnectionState* state, const std::string& chat, const std::string& file);
    // The reply data for one request's data ("error" for any failure,
    // including a null state).
    static netbuf answer(ConnectionState* state, netbuf request);

    const int m_connectionId;

public slots:
    void useTrEngine(QByteArray table);
    void programUpdate(QString file, QString description);
    // Answers every waiting file request, oldest first.
    void filePacket();

private:
    QPointer<Connection> m_connection;
    QPointer<ConnectionState> m_state;
};

}  // namespace KvoTovani
