// The registry's program downloads; the self-upgrade and the remote-desktop
// start are logged and nothing runs.
#include "model/tovani_connections.h"

#include "base/bruk_exception.h"
#include "model/tovani_connection.h"

#include <QtCore/QDebug>

namespace KvoTovani {

bruk::fut<netbuf> Connections::programDownload(int id, const std::map<std::string, std::string>& query,
                                               bool signedFormat)
{
    if (Connection* conn = connection(id))
        return conn->programDownload(query, signedFormat);
    bruk::fut<netbuf> failed;
    failed.set_exception(bruk::exception());
    return failed;
}

void Connections::upgradeProgram(int id, QString file)
{
    qDebug() << "Program upgrade not available:" << id << file;
}

void Connections::remoteDesktop(int id, QString chat)
{
    qDebug() << "Remote desktop not available:" << id << chat;
}

}  // namespace KvoTovani
