// The runtime of a benchmark process, started the way the program starts it
// but in a private home (test_support::private_home), so that the grid
// settings a connection stores never touch the user's own. The directory is
// removed when the process exits normally.
//
// Call from the main thread, before any other runtime object is made; later
// calls return the same directory. Throws std::runtime_error when the
// directory cannot be made.
#pragma once

#include "support/private_home.h"

#include "base/bruk_errlog.h"

#include <cstdlib>
#include <string>

namespace bench {

inline const std::string& start_runtime_in_fresh_home()
{
    static test_support::private_home* home = nullptr;
    if (!home) {
        // Registered before the runtime starts, so the directory goes only
        // after the runtime's own clean-up at exit.
        std::atexit([] { delete home; });
        home = new test_support::private_home("bench_home");
        bruk::errlog::enable_errlog_stderr(false);
    }
    return home->path();
}

}  // namespace bench
