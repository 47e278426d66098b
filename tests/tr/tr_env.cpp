// Every test of this area runs on a fully started runtime.
#include "bruk_init.h"

#include <gtest/gtest.h>

namespace {

class started_runtime : public ::testing::Environment {
public:
    void SetUp() override { const bruk::init started(nullptr); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new started_runtime);

}  // namespace
