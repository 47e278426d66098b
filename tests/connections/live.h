// Connections to the chat peer (tests/peer/chat_peer.py): the peer as a
// child scripted through its standard input, and a registry whose one
// connection goes to it through the real adapter.
#pragma once

#include "seam.h"

#include "model/tovani_autotransport.h"
#include "support/peer_process.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace connections_test {

struct PeerFiles {
    std::string cert;
    std::string key;
};

// A throw-away certificate in the test home, made once per process.
inline const PeerFiles& peerFiles()
{
    static const PeerFiles files = [] {
        const std::string home = std::getenv("HOME");
        PeerFiles made{home + "/chat-peer.crt", home + "/chat-peer.key"};
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + made.key + "' -out '" +
            made.cert + "' -days 2 -subj /CN=peer.test 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("openssl req failed");
        return made;
    }();
    return files;
}

// The chat peer reading script commands from its standard input.
inline std::unique_ptr<test_support::peer_process> startChatPeer(const std::vector<std::string>& switches = {})
{
    std::vector<std::string> all{"--script", "-"};
    all.insert(all.end(), switches.begin(), switches.end());
    return std::make_unique<test_support::peer_process>(test_support::peer_script("chat_peer.py"), peerFiles().cert,
                                                        peerFiles().key, "Chat Grid", all);
}

// The first line of the peer's that starts with `prefix` and holds every
// word, while the event loop runs; empty when none came within 20 s.
inline std::string peerLine(test_support::peer_process& peer, const std::string& prefix,
                            const std::vector<std::string>& words = {}, size_t skip = 0)
{
    std::string found;
    waitFor([&] {
        size_t seen = 0;
        for (const std::string& line : peer.lines_starting(prefix)) {
            bool all = true;
            for (const std::string& word : words)
                all = all && line.find(word) != std::string::npos;
            if (all && seen++ == skip) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

// How many lines of the peer's start with `prefix`.
inline size_t peerCount(test_support::peer_process& peer, const std::string& prefix)
{
    return peer.lines_starting(prefix).size();
}

// A registry with one connection of user "me" to the peer, wanted online,
// over the transport named (the peer serves the HTTP tunnel on its port too).
struct LiveConnection {
    std::unique_ptr<KvoTovani::Connections> registry;
    KvoTovani::Connection* connection = nullptr;
    KvoTovani::ConnectionState* state = nullptr;
    int id = -1;

    explicit LiveConnection(uint16_t port, const QString& password = QStringLiteral("pw"),
                            const QString& transport = QStringLiteral("direct"))
    {
        clearSettings();
        registry = makeRegistry();
        auto* status = new KvoTovani::ConnectionStatus();
        connection = new KvoTovani::Connection(status);
        connection->server = QStringLiteral("127.0.0.1:%1/%2").arg(port).arg(transport);
        connection->user = QStringLiteral("me");
        connection->password = password;
        id = registry->addConnection(connection, 0);
        status->setId(id);
        state = registry->connection_state(id);
        state->status = KvoTovani::ConnectionState::Status::Available;
        registry->handleStatus();
    }
    ~LiveConnection()
    {
        registry.reset();
        // The adapters end on the event loop; none may outlive the test.
        waitFor([] { return KvoTovani::AutoTransport::count.load() == 0; });
        settle();
    }
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;
};

}  // namespace connections_test
