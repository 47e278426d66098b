// The private home of the multiplexer tests: the runtime started with HOME
// in a scratch directory, so that grid settings, remembered addresses and
// the additional-servers store never touch the real home. An area whose
// tests need it includes mux_runtime_env.h from one source; home_dir() is
// valid between open_home() and close_home(). No test framework needed.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace mux_test {

// Starts the runtime in a fresh private home, and removes that home.
void open_home();
void close_home();

// HOME and XDG_CONFIG_HOME of this test process (XDG under "/.config").
const std::string& home_dir();

inline bool file_exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file behind a per-user grid setting.
inline std::string grid_file(const std::string& encoded_grid, const std::string& setting)
{
    return home_dir() + "/.kvomar/Grid/" + encoded_grid + "/" + setting;
}

}  // namespace mux_test
