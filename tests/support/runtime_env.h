// Starts the whole runtime, as the application does, before the first test of
// the executable runs. Include it from a test source of every area that needs
// the runtime; the registration is one inline variable, so it happens once
// however many sources include it.
#pragma once

#include "bruk_init.h"

#include <gtest/gtest.h>

namespace test_support {

class runtime_environment : public ::testing::Environment {
public:
    void SetUp() override { const bruk::init started(nullptr); }
};

inline ::testing::Environment* const runtime_env = ::testing::AddGlobalTestEnvironment(new runtime_environment);

}  // namespace test_support
