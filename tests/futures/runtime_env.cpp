#include "bruk_errlog.h"
#include "bruk_lock.h"
#include "bruk_object.h"
#include "bruk_thread.h"
#include "bruk_time.h"

#include <gtest/gtest.h>

namespace {

// Starts the parts of the runtime that handles, futures, pools and the
// scheduler need, in start-up order.
class runtime_environment : public testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_unixtime();
        bruk::init_bruklock();
        bruk::task_lock();
        bruk::init_errlog();
        bruk::init_timer();
        bruk::init_thread();
        bruk::init_object();
    }
};

const testing::Environment* const runtime = testing::AddGlobalTestEnvironment(new runtime_environment);

}  // namespace
