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
    triggerCheck();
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
    sendLine(QStringLiteral("!join-chat"));
    sendLine(chat);
}

void Connection::joinTakeChat(QString chat)
{
    sendLine(QStringLiteral("!join-take-chat"));
    sendLine(chat);
}

void Connection::leaveChat(QString chat)
{
    sendLine(QStringLiteral("!leave-chat"));
    sendLine(chat);
}

void Connection::startProgramLink(QString chat, QMap<QString, QString> parameters, QString type)
{
    sendLine(QStringLiteral("!start-program-link"));
    sendLine(chat);
    sendMap(parameters);
    sendLine(QString());
    sendLine(type);
}

void Connection::sendChatLine(QString chat, QString text)
{
    sendLine(QStringLiteral("!chat-line"));
    sendLine(chat);
    sendLine(text);
}

void Connection::sendChatComment(QString chat, QString text)
{
    sendLine(QStringLiteral("!chat-comment"));
    sendLine(chat);
    sendLine(text);
}

void Connection::sendStatus(QString status)
{
    sendLine(QStringLiteral("!status"));
    sendLine(status);
}

void Connection::startChatWithUser(QString userId)
{
    sendLine(QStringLiteral("!start-chat-with-user"));
    sendLine(userId);
}

void Connection::inviteUserToChat(QString userId, QString chat)
{
    sendLine(QStringLiteral("!invite-user-to-chat"));
    sendLine(userId);
    sendLine(chat);
}

void Connection::setDomainData(QString key, QString value)
{
    sendLine(QStringLiteral("!set-domain-data"));
    sendLine(key);
    sendLine(value);
}

void Connection::getCanned()
{
    sendLine(QStringLiteral("!get-canned"));
}

void Connection::updateCanned(QString id, QMap<QString, QString> record)
{
    sendLine(QStringLiteral("!update-canned"));
    sendLine(id);
    sendMap(record);
}

void Connection::removeCanned(QString id)
{
    sendLine(QStringLiteral("!remove-canned"));
    sendLine(id);
}

void Connection::deleteMessage(QString message)
{
    sendLine(QStringLiteral("!delete-message"));
    sendLine(message);
}

void Connection::takeChat(QString chat)
{
    sendLine(QStringLiteral("!take-chat"));
    sendLine(chat);
}

void Connection::transferChat(QString chat, QString target)
{
    sendLine(QStringLiteral("!transfer-chat"));
    sendLine(chat);
    sendLine(target);
}

void Connection::sendTerminate()
{
    if (!m_transport)
        return;
    qDebug() << "Graceful shutdown";
    m_transport->gracefulShutdown();
}

void Connection::softwareInfo()
{
    sendLine(QStringLiteral("!software-info"));
    sendLine(QString::fromLatin1(app_version));
    sendLine(QString::fromStdString(bruk::platform()));
    sendLine(QString::fromStdString(QtUtils::TrEngineTranslator::get()->effectiveLanguage()));
}

void Connection::closeClient(QString client)
{
    sendLine(QStringLiteral("!close-client"));
    sendLine(client);
}

void Connection::deleteChat(QString chat)
{
    sendLine(QStringLiteral("!delete-chat"));
    sendLine(chat);
}

void Connection::checkTrEngine(std::string version)
{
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
    sendLine(QStringLiteral("!ask-for-join-permission"));
    sendLine(chat);
}

void Connection::sendFile(QString chat, QString fileId, QString fileName, long long size)
{
    sendLine(QStringLiteral("!send-file"));
    sendLine(chat);
    sendLine(fileId);
    sendLine(fileName);
    sendLine(QString::number(size));
}

void Connection::sendFilePacket(const FilePacket& packet)
{
    if (m_transport)
        m_transport->sendFilePacket(packet);
}

void Connection::receiveFile(QString chat)
{
    sendLine(QStringLiteral("!receive-file"));
    sendLine(chat);
}

void Connection::iAmTyping(QString chat, QString text, bool typing)
{
    sendLine(QStringLiteral("!i-am-typing"));
    sendLine(chat);
    sendLine(text);
    sendBool(typing);
}

}  // namespace KvoTovani
