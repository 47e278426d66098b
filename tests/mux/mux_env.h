// The temporary home of the multiplexer tests (see mux_env.cpp).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace mux_test {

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
