// The runtime of a benchmark process, started the way the program starts it
// but in a fresh HOME (and XDG_CONFIG_HOME below it), so that the grid
// settings a connection stores never touch the user's own. The directory is
// removed when the process exits normally.
//
// Call once, from the main thread, before any other runtime object is made.
// Throws std::runtime_error when the directory cannot be made.
#pragma once

#include "bruk_errlog.h"
#include "bruk_init.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace bench {

inline std::string& home_made()
{
    static std::string path;
    return path;
}

inline const std::string& start_runtime_in_fresh_home()
{
    if (!home_made().empty())
        return home_made();
    char pattern[] = "/tmp/bench_home.XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp");
    home_made() = pattern;
    ::setenv("HOME", pattern, 1);
    ::setenv("XDG_CONFIG_HOME", (home_made() + "/.config").c_str(), 1);
    std::atexit([] {
        const std::string command = "rm -rf '" + home_made() + "'";
        if (std::system(command.c_str()) != 0)
            return;
    });
    const bruk::init started(nullptr);
    bruk::errlog::enable_errlog_stderr(false);
    return home_made();
}

}  // namespace bench
