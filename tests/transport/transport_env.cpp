#include "transport_env.h"

#include "support/private_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sched.h>
#include <stdexcept>

namespace transport_test {

namespace {

std::unique_ptr<test_support::private_home>& home()
{
    static std::unique_ptr<test_support::private_home> made;
    return made;
}

bool& isolated()
{
    static bool value = false;
    return value;
}

// Before the runtime starts threads: a namespace is per thread, and every
// thread and child made later inherits it. Without the right to make one the
// tests run in the shared namespace and skip what needs their own; once in a
// new namespace, loopback must come up or nothing could connect at all.
bool enter_private_network()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    if (std::system("ip link set lo up") != 0)
        throw std::runtime_error("in a new network namespace, but \"ip link set lo up\" failed: loopback is down, "
                                 "so no test could connect");
    return true;
}

class TransportRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        isolated() = enter_private_network();
        home() = std::make_unique<test_support::private_home>("transport_test_home");
    }
    void TearDown() override { home().reset(); }
};

const auto* const transport_env = ::testing::AddGlobalTestEnvironment(new TransportRuntime);

}  // namespace

const std::string& home_dir()
{
    return home()->path();
}

bool private_network()
{
    return isolated();
}

}  // namespace transport_test
