// The test process of the transport area runs in a network namespace of its
// own when it may (root), so the TLS-on-443 attempt can meet a real listener
// on port 443 and no name lookup leaves the machine; HOME points at a fresh
// directory so that grid settings and remembered servers stay out of the
// real home.
#pragma once

#include <string>

namespace transport_test {

// HOME of this test process.
const std::string& home_dir();

// True when the process has its own network namespace with loopback up. A
// process that got the namespace but could not bring loopback up stops in
// the environment's set-up with a message saying so.
bool private_network();

}  // namespace transport_test
