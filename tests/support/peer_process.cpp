/*
 * Builds the command line of a Python peer, starts it through the child_process base and learns
 * its port from what it prints.
 */
#include "peer_process.h"

namespace test_support {

namespace {

std::vector<std::string> peer_argv(const std::string& script, const std::string& cert, const std::string& key,
                                   const std::string& grid, const std::vector<std::string>& switches)
{
    // Port 0 lets the system choose, and -B keeps Python from writing bytecode files beside the
    // scripts.
    std::vector<std::string> argv = {"/usr/bin/python3", "-B", script, "--listen", "127.0.0.1:0", "--cert", cert,
                                     "--key", key, "--grid-name", grid, "--lifetime", "120"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return argv;
}

}  // namespace

std::string peer_script(const std::string& name)
{
    return std::string(TEST_PEER_DIR) + "/" + name;
}

// The base is constructed before port, so the child already runs when wait_listening is called.
peer_process::peer_process(const std::string& script, const std::string& cert, const std::string& key,
                           const std::string& grid, const std::vector<std::string>& switches)
    : child_process(peer_argv(script, cert, key, grid, switches)), port(wait_listening())
{
}

}  // namespace test_support
