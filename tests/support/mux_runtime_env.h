// Starts the runtime in the multiplexer tests' private home (mux_env.h)
// before the first test of the executable runs, and removes the home after
// the last. Include it from one test source of every area that needs it; the
// registration is one inline variable, so it happens once however many
// sources include it.
#pragma once

#include "mux_env.h"

#include <gtest/gtest.h>

namespace mux_test {

class mux_environment : public ::testing::Environment {
public:
    void SetUp() override { open_home(); }
    void TearDown() override { close_home(); }
};

inline ::testing::Environment* const mux_env = ::testing::AddGlobalTestEnvironment(new mux_environment);

}  // namespace mux_test
