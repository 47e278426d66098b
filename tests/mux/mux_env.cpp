// Starts the runtime for the multiplexer tests and points HOME and
// XDG_CONFIG_HOME at a fresh directory, so that grid settings, remembered
// addresses and the additional-servers store never touch the real home.
#include "mux_env.h"

#include "bruk_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace mux_test {

std::string& home_dir()
{
    static std::string dir;
    return dir;
}

namespace {

class MuxRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/mux_test_home.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        home_dir() = pattern;
        ::setenv("HOME", pattern, 1);
        ::setenv("XDG_CONFIG_HOME", (home_dir() + "/.config").c_str(), 1);
        const bruk::init started(nullptr);
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + home_dir() + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << home_dir();
    }
};

const auto* const mux_env = ::testing::AddGlobalTestEnvironment(new MuxRuntime);

}  // namespace

}  // namespace mux_test
