// Starts the runtime for the multiplexer tests in a private home, so that
// grid settings, remembered addresses and the additional-servers store never
// touch the real home.
#include "mux_env.h"

#include "support/private_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace mux_test {

namespace {

std::unique_ptr<test_support::private_home>& home()
{
    static std::unique_ptr<test_support::private_home> made;
    return made;
}

class MuxRuntime : public ::testing::Environment {
public:
    void SetUp() override { home() = std::make_unique<test_support::private_home>("mux_test_home"); }
    void TearDown() override { home().reset(); }
};

const auto* const mux_env = ::testing::AddGlobalTestEnvironment(new MuxRuntime);

}  // namespace

const std::string& home_dir()
{
    return home()->path();
}

}  // namespace mux_test
