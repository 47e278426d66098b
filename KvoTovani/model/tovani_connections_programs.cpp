// The self-upgrade and the remote-desktop start, in the form the registry
// needs until they are built: the request is logged and nothing runs.
#include "model/tovani_connections.h"

#include <QtCore/QDebug>

namespace KvoTovani {

void Connections::upgradeProgram(int id, QString file)
{
    qDebug() << "Program upgrade not available:" << id << file;
}

void Connections::remoteDesktop(int id, QString chat)
{
    qDebug() << "Remote desktop not available:" << id << chat;
}

}  // namespace KvoTovani
