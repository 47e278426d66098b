#include "bruk_netbuf.h"

#include <gtest/gtest.h>

namespace {

// Base64 output and digest input are buffers, which need the buffer table.
class netbuf_environment : public ::testing::Environment {
public:
    void SetUp() override { bruk::init_netbuf(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new netbuf_environment);

}  // namespace
