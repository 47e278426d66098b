#include "transport_env.h"

#include "bruk_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
#include <stdexcept>

namespace transport_test {

namespace {

std::string& home()
{
    static std::string dir;
    return dir;
}

bool& isolated()
{
    static bool value = false;
    return value;
}

class TransportRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Before the runtime starts threads: a namespace is per thread, and
        // every thread and child made later inherits it.
        isolated() = ::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
        char pattern[] = "/tmp/transport_test_home.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        home() = pattern;
        ::setenv("HOME", pattern, 1);
        ::setenv("XDG_CONFIG_HOME", (home() + "/.config").c_str(), 1);
        const bruk::init started(nullptr);
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + home() + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << home();
    }
};

const auto* const transport_env = ::testing::AddGlobalTestEnvironment(new TransportRuntime);

}  // namespace

const std::string& home_dir()
{
    return home();
}

bool private_network()
{
    return isolated();
}

}  // namespace transport_test
