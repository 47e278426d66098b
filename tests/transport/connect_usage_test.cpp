// The driver's connect refuses a flag that lacks its value the same way for
// every flag: a usage error naming the flag.
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConnectUsage : public ::testing::TestWithParam<const char*> {};

TEST_P(ConnectUsage, FlagWithoutValueNeedsAValue)
{
    const std::string flag = GetParam();
    const auto result = test_support::run_process({BRUKDRV_PATH, "connect", "127.0.0.1:1", flag});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(flag + " needs a value"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Flags, ConnectUsage,
                         ::testing::Values("--force", "--httpt-port", "--open", "--echo", "--timeout"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                             std::string name;
                             for (const char* c = param_info.param; *c; ++c) {
                                 if (*c != '-')
                                     name += *c;
                             }
                             return name;
                         });

}  // namespace
