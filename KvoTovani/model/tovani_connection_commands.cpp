// The senders of the outgoing protocol commands: each writes its command
// block line by line; the lines leave with the next check run.
#include "model/tovani_connection.h"

#include "base/bruk_fs.h"
#include "core/qtutils_translations.h"
#include "model/tovani_app_identity.h"
#include "model/tovani_autotransport.h"
#include "model/tovani_file_packet.h"
#include "model/tovani_line_codec.h"

#include <QtCore/QDebug>

namespace KvoTovani {

// Every command written as lines passes through here. The seam hands the plain line to the sink at
// once; an adapter gets the encoded line, which then waits for the check run that flushes it. With
// neither, the line is dropped and not kept for a later adapter.
void Connection::sendLine(QString line)
{
    if (isSeam()) {
        qDebug() << "Sending line" << line;
        m_sink(line);
        return;
    }
    if (!m_transport)
        return;
    qDebug() << "Sending line" << line;
    m_transport->pushSend(encodeLine(line));
    // pushSend is not followed by a flush here; without this trigger the line would wait for a
    // check caused by something else.
    triggerCheck();
}

// The arguments carry no labels, so their number and order give them their meaning.
// sendChatLine("7", "hi") sends "!chat-line", "7" and "hi". An empty argument still takes a line
// of its own, which keeps the later ones in place.
void Connection::sendCommand(const char* word, std::initializer_list<QString> arguments)
{
    sendLine(QLatin1String(word));
    for (const QString& argument : arguments)
        sendLine(argument);
}

void Connection::sendMap(QMap<QString, QString> map)
{
    for (const QString& line : mapLines(map))
        sendLine(line);
}

void Connection::sendBool(bool value)
{
    sendLine(boolLine(value));
}

void Connection::joinChat(QString chat)
{
    sendCommand("!join-chat", {chat});
}

void Connection::joinTakeChat(QString chat)
{
    sendCommand("!join-take-chat", {chat});
}

void Connection::leaveChat(QString chat)
{
    sendCommand("!leave-chat", {chat});
}

void Connection::startProgramLink(QString chat, QMap<QString, QString> parameters, QString type)
{
    sendCommand("!start-program-link", {chat});
    sendMap(parameters);
    // This empty line separates the map's lines from the type that follows. updateCanned also
    // sends a map, but as the last part of its block and without such a line.
    sendLine(QString());
    sendLine(type);
}

void Connection::sendChatLine(QString chat, QString text)
{
    sendCommand("!chat-line", {chat, text});
}

void Connection::sendChatComment(QString chat, QString text)
{
    sendCommand("!chat-comment", {chat, text});
}

void Connection::sendStatus(QString status)
{
    sendCommand("!status", {status});
}

void Connection::startChatWithUser(QString userId)
{
    sendCommand("!start-chat-with-user", {userId});
}

void Connection::inviteUserToChat(QString userId, QString chat)
{
    sendCommand("!invite-user-to-chat", {userId, chat});
}

void Connection::setDomainData(QString key, QString value)
{
    sendCommand("!set-domain-data", {key, value});
}

void Connection::getCanned()
{
    sendCommand("!get-canned");
}

void Connection::updateCanned(QString id, QMap<QString, QString> record)
{
    sendCommand("!update-canned", {id});
    sendMap(record);
}

void Connection::removeCanned(QString id)
{
    sendCommand("!remove-canned", {id});
}

void Connection::deleteMessage(QString message)
{
    sendCommand("!delete-message", {message});
}

void Connection::takeChat(QString chat)
{
    sendCommand("!take-chat", {chat});
}

void Connection::transferChat(QString chat, QString target)
{
    sendCommand("!transfer-chat", {chat, target});
}

void Connection::sendTerminate()
{
    // Shutdown is a call on the adapter, not a line, so on the seam nothing happens and the sink
    // sees nothing. The adapter is not retired here.
    if (!m_transport)
        return;
    qDebug() << "Graceful shutdown";
    m_transport->gracefulShutdown();
}

void Connection::softwareInfo()
{
    // The language is read afresh on each call, because retranslateUi sends this block again after
    // a language change.
    sendCommand("!software-info",
                {QString::fromLatin1(app_version), QString::fromStdString(bruk::platform()),
                 QString::fromStdString(QtUtils::TrEngineTranslator::get()->effectiveLanguage())});
}

void Connection::closeClient(QString client)
{
    sendCommand("!close-client", {client});
}

void Connection::deleteChat(QString chat)
{
    sendCommand("!delete-chat", {chat});
}

void Connection::checkTrEngine(std::string version)
{
    // Goes straight to the adapter, like checkForUpdates and sendFilePacket: no line is written,
    // and without an adapter the call does nothing and reports nothing.
    if (m_transport)
        m_transport->checkTrEngine(version);
}

void Connection::checkForUpdates(std::map<std::string, std::string> query, std::set<std::string> installed,
                                 std::set<std::string> features)
{
    if (m_transport)
        m_transport->checkForUpdates(query, installed, features);
}

void Connection::askForJoinPermission(QString chat)
{
    sendCommand("!ask-for-join-permission", {chat});
}

void Connection::sendFile(QString chat, QString fileId, QString fileName, long long size)
{
    // The size travels as decimal text, for example "1048576".
    sendCommand("!send-file", {chat, fileId, fileName, QString::number(size)});
}

void Connection::sendFilePacket(const FilePacket& packet)
{
    if (m_transport)
        m_transport->sendFilePacket(packet);
}

void Connection::receiveFile(QString chat)
{
    sendCommand("!receive-file", {chat});
}

void Connection::iAmTyping(QString chat, QString text, bool typing)
{
    sendCommand("!i-am-typing", {chat, text});
    // The flag follows as one more line, which makes the block four lines long.
    sendBool(typing);
}

}  // namespace KvoTovani
