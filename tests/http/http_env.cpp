#include "base/bruk_netbuf.h"
#include "http/xstd-http.h"

#include <gtest/gtest.h>

namespace {

// What start-up provides before any head is read or written: the buffer table
// and the reason phrases.
class http_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_netbuf();
        xstd::http_init_error_codes();
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new http_environment);

}  // namespace
