// A fresh directory under the given parent, else the system's temporary
// directory ($TMPDIR, else /tmp), deleted with everything in it when the object goes away, whole-file
// reads and writes, and directory listings. For tests that need files of
// their own.
#pragma once

#include "base/bruk_fs.h"
#include "base/bruk_xfile.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

class scratch_dir {
public:
    explicit scratch_dir(const std::string& prefix = "test", const std::string& parent = {})
    {
        const char* base = std::getenv("TMPDIR");
        const std::string under = !parent.empty() ? parent : base && *base ? base : "/tmp";
        std::string pattern = under + "/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~scratch_dir()
    {
        try {
            bruk::delete_recursive(m_path);
        } catch (...) {
        }
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string read_whole(const std::string& path)
{
    std::string data;
    bruk::get_file(data, path);
    return data;
}

inline void write_whole(const std::string& path, const std::string& data)
{
    bruk::put_file(path, data);
}

// The names in the directory, sorted.
inline std::vector<std::string> list_dir(const std::string& path)
{
    std::vector<std::string> names;
    bruk::read_dir dir(path);
    for (std::string name = dir.next(); !name.empty(); name = dir.next())
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test_support
