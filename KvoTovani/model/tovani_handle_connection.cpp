/*
 * Answers the file requests of one connection and passes its translation tables and program
 * updates on with the connection's id. A request waits in the connection until filePacket takes
 * it; answer picks the reply by the request's first word, and the result goes back under the same
 * packet id. Sizes and contents come through open_file, which starts from the path file_name finds
 * in the state's table. No open file or position is kept between requests, so each one names its
 * chat and file anew.
 */
#include "model/tovani_handle_connection.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connections.h"
#include "model/tovani_file_packet.h"
#include "model/tovani_ui_hooks.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KvoTovani {
namespace {

netbuf errorReply()
{
    netbuf data;
    bruk_packet<std::string>::push(data, "error");
    return data;
}

netbuf sizeReply(ConnectionState* state, netbuf& request)
{
    std::string chat;
    std::string file;
    xstd::packet_pop(request, chat, file);
    const std::unique_ptr<QFile> opened = HandleConnection::open_file(state, chat, file);
    if (!opened)
        return errorReply();
    netbuf data;
    bruk_packet<long long>::push(data, opened->size());
    bruk_packet<std::string>::push(data, "reply");
    return data;
}

netbuf readReply(ConnectionState* state, netbuf& request)
{
    std::string chat;
    std::string file;
    uint64_t offset = 0;
    uint64_t length = 0;
    xstd::packet_pop(request, chat, file, offset, length);
    const std::unique_ptr<QFile> opened = HandleConnection::open_file(state, chat, file);
    if (!opened)
        return errorReply();
    // The minimum is taken in 64 bits before the cast: a length of 2^32 + 1 becomes 65536, where
    // casting first would make it 1.
    const int wanted = static_cast<int>(std::min<uint64_t>(length, HandleConnection::kReadLimit));
    netbuf data;
    // An offset at or past the end reads nothing; one past what a seek can
    // name is past every end.
    if (wanted > 0 && offset < static_cast<uint64_t>(opened->size())) {
        if (!opened->seek(static_cast<qint64>(offset)))
            return errorReply();
        // The bytes start uninitialised, so only those read are appended below. For a file of
        // 100000 bytes, offset 65536 and length 65536 give 34464 bytes; a read at the end still
        // answers "reply", with no bytes.
        QByteArray bytes(wanted, Qt::Uninitialized);
        const qint64 read = opened->read(bytes.data(), wanted);
        if (read < 0)
            return errorReply();
        data.append(bytes.constData(), static_cast<int>(read));
    }
    bruk_packet<std::string>::push(data, "reply");
    return data;
}

netbuf nameReply(ConnectionState* state, netbuf& request)
{
    std::string chat;
    std::string file;
    xstd::packet_pop(request, chat, file);
    QString path;
    // The file is not opened, so a name can be given for a path that "size" and "read" answer with
    // "error". Only the last part of the path is sent, never its folders.
    if (!HandleConnection::file_name(path, state, chat, file))
        return errorReply();
    netbuf data;
    bruk_packet<std::string>::push(data, QFileInfo(path).fileName().toStdString());
    bruk_packet<std::string>::push(data, "reply");
    return data;
}

}  // namespace

HandleConnection::HandleConnection(int id, Connection* connection, ConnectionState* state)
    : QObject(connection),
      m_connectionId(id),
      m_connection(connection),
      m_state(state)
{
    // Queued, so the slots run later from this object's event loop and not inside the connection's
    // emit.
    connect(connection, &Connection::useTrEngine, this, &HandleConnection::useTrEngine, Qt::QueuedConnection);
    connect(connection, &Connection::programUpdate, this, &HandleConnection::programUpdate, Qt::QueuedConnection);
    connect(connection, &Connection::filePacket, this, &HandleConnection::filePacket, Qt::QueuedConnection);
}

bool HandleConnection::file_name(QString& path, ConnectionState* state, const std::string& chat,
                                 const std::string& file)
{
    if (!state)
        return false;
    // An unknown chat yields an empty table and an unknown file an empty path, so both end as
    // false below.
    path = state->m_offeredFiles.value(QString::fromStdString(chat)).value(QString::fromStdString(file));
    return !path.isEmpty();
}

std::unique_ptr<QFile> HandleConnection::open_file(ConnectionState* state, const std::string& chat,
                                                   const std::string& file)
{
    QString path;
    if (!file_name(path, state, chat, file))
        return {};
    // Opened without blocking and checked on the descriptor itself, so a
    // FIFO swapped in after the offer neither blocks nor is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {};
    }
    // Once its open succeeds, the QFile closes the descriptor when destroyed; before that, every
    // failing path has to close it by hand.
    auto opened = std::make_unique<QFile>();
    if (!opened->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return opened;
}

netbuf HandleConnection::answer(ConnectionState* state, netbuf request)
{
    if (!state)
        return errorReply();
    try {
        std::string word;
        // The word has to come off first, as each reply function pops only the fields after it.
        bruk_packet<std::string>::pop(request, word);
        if (word == "size")
            return sizeReply(state, request);
        if (word == "read")
            return readReply(state, request);
        if (word == "name")
            return nameReply(state, request);
        qDebug() << "File request with an unknown word:" << QString::fromStdString(word).left(40);
    } catch (const bruk::exception&) {
        // Also reached from pops inside the reply functions; a request cut short still gets
        // "error" as its answer.
        qDebug() << "Malformed file request";
    }
    return errorReply();
}

void HandleConnection::useTrEngine(QByteArray table)
{
    connections()->setTrEngine(m_connectionId, table);
}

void HandleConnection::programUpdate(QString file, QString description)
{
    uiHooks().eventProgramUpdate(m_connectionId, file, description);
}

void HandleConnection::filePacket()
{
    auto* connection = qobject_cast<Connection*>(parent());
    if (!connection)
        return;
    // One call empties the queue, so a later queued call may find nothing and end at once.
    while (std::unique_ptr<FilePacket> packet = connection->popFilePacket()) {
        // The reply keeps the request's id and has no parent, as it lives on the stack for one
        // turn. If the state is gone, m_state is null and the answer is "error".
        const FilePacket reply(FilePacketData{packet->id, answer(m_state, packet->data)}, nullptr);
        connection->sendFilePacket(reply);
    }
}

}  // namespace KvoTovani
