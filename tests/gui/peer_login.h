// The demo supporter "tom" logged in to the chat peer through the program's
// registry and the real adapter: the peer starts with the given switches and
// its connection is added (as id 1 when free) and wanted online. Ending the
// login removes the connection and expects every adapter to end within the
// kit's bounded wait, before the peer goes.
//
// Owns the peer process; the registry owns the connection. GUI thread only.
// The constructor throws std::runtime_error when the peer does not start.
#pragma once

#include "connections/live.h"

#include "model/tovani_autotransport.h"
#include "model/tovani_connection.h"
#include "model/tovani_connection_state.h"
#include "model/tovani_connection_status.h"
#include "model/tovani_connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gui_test {

class PeerLogin {
public:
    explicit PeerLogin(const std::vector<std::string>& switches) : peer(connections_test::startChatPeer(switches))
    {
        auto* status = new KvoTovani::ConnectionStatus();
        auto* live = new KvoTovani::Connection(status);
        live->server = QStringLiteral("127.0.0.1:%1/direct").arg(peer->port);
        live->user = QStringLiteral("tom");
        live->password = QStringLiteral("pw");
        KvoTovani::Connections* registry = KvoTovani::connections();
        id = registry->addConnection(live, 1);
        status->setId(id);
        registry->connection_state(id)->status = KvoTovani::ConnectionState::Status::Available;
        registry->handleStatus();
    }
    ~PeerLogin()
    {
        KvoTovani::connections()->removeConnection(id);
        EXPECT_TRUE(connections_test::waitFor([] { return KvoTovani::AutoTransport::count.load() == 0; }));
    }
    PeerLogin(const PeerLogin&) = delete;
    PeerLogin& operator=(const PeerLogin&) = delete;

    const std::unique_ptr<test_support::peer_process> peer;
    int id = -1;
};

}  // namespace gui_test
