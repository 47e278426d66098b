// A Python peer of tests/peer (muxv2_peer.py, chat_peer.py, or any script
// that takes the same required switches) as a child process on a free
// loopback port. Its first line is "listening host=.. port=..", whose port
// is `port`; its event lines are read by the child_process underneath.
// Ended and reaped with the object. The constructor throws
// std::runtime_error when the peer does not start.
#pragma once

#include "child_process.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The path of a script in tests/peer.
std::string peer_script(const std::string& name);

class peer_process : public child_process {
public:
    // Switches after the required ones (--listen, --cert, --key, --grid-name, --lifetime).
    peer_process(const std::string& script, const std::string& cert, const std::string& key, const std::string& grid,
                 const std::vector<std::string>& switches);

    const uint16_t port;
};

}  // namespace test_support
