// Installs the buffer table before the first test of the executable runs.
// Include it from every test source that makes buffers; the registration is
// one inline variable, so it happens once however many sources include it.
#pragma once

#include "base/bruk_netbuf.h"

#include <gtest/gtest.h>

namespace test_support {

class netbuf_environment : public ::testing::Environment {
public:
    void SetUp() override { bruk::init_netbuf(); }
};

inline ::testing::Environment* const netbuf_env = ::testing::AddGlobalTestEnvironment(new netbuf_environment);

}  // namespace test_support
