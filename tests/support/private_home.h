// The whole runtime (bruk::init) started in a private home: HOME points at a
// fresh scratch directory and XDG_CONFIG_HOME at its ".config", so that grid
// settings, remembered addresses and stored servers never touch the real
// home. No test framework needed, so benchmarks and fuzz targets use it too.
//
// Make one per process, on the main thread, before any other runtime object.
// The runtime keeps running after the object goes away but the directory is
// deleted with it: the owner keeps the object alive for as long as the
// runtime may store anything (a test environment until its TearDown, a
// benchmark or fuzz target until process exit). Throws std::runtime_error
// when the directory cannot be made.
#pragma once

#include "scratch_dir.h"

#include "bruk_init.h"

#include <cstdlib>
#include <string>

namespace test_support {

class private_home {
public:
    explicit private_home(const std::string& prefix, const std::string& parent = {}) : m_dir(prefix, parent)
    {
        ::setenv("HOME", m_dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir / ".config").c_str(), 1);
        const bruk::init started(nullptr);
    }

    const std::string& path() const { return m_dir.path(); }

private:
    scratch_dir m_dir;
};

}  // namespace test_support
