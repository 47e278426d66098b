// The registry's program downloads, self-upgrade and remote-desktop start.
#include "model/tovani_connections.h"

#include "base/bruk_exception.h"
#include "model/tovani_connection.h"
#include "model/tovani_remote_desktop.h"
#include "model/tovani_upgrade_program.h"

#include <QtCore/QDebug>

namespace KvoTovani {

// Without a connection the caller gets a future that already holds an exception, so it can handle
// this like a failed download and needs no separate test.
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
    new UpgradeProgram(*this, id, file, UpgradeTarget::running());
}

void Connections::remoteDesktop(int id, QString chat)
{
    ConnectionState* state = connection_state(id);
    if (!state)
        return;
    // The customization text is looked up now and handed over; a chat without one passes an empty
    // string.
    new RemoteDesktop(*this, id, chat, state->chat_customization.value(chat));
}

}  // namespace KvoTovani
