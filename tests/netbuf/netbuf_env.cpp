#include "base/bruk_netbuf.h"

#include <gtest/gtest.h>

namespace {

// Buffers need the implementation table before the first one is made.
class netbuf_environment : public ::testing::Environment {
public:
    void SetUp() override { bruk::init_netbuf(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new netbuf_environment);

}  // namespace
