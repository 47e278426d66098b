// Starts the parts of the runtime that sockets, the poller and transports use,
// once per test executable, before its first test. Include it from one source
// of each test area that needs it.
#pragma once

#include "bruk_errlog.h"
#include "bruk_lock.h"
#include "bruk_make_socket.h"
#include "bruk_netbuf.h"
#include "bruk_object.h"
#include "bruk_poller.h"
#include "bruk_rand.h"
#include "bruk_socket.h"
#include "bruk_thread.h"
#include "bruk_time.h"

#include <gtest/gtest.h>

namespace test_support {

class net_runtime : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_unixtime();
        bruk::init_bruklock();
        bruk::task_lock();
        bruk::init_errlog();
        bruk::init_timer();
        bruk::init_thread();
        bruk::init_netbuf();
        bruk::init_object();
        bruk::init_rand();
        bruk::init_make_socket();
        init_socket();
        init_rptModule(0);
    }
};

inline ::testing::Environment* const net_runtime_env = ::testing::AddGlobalTestEnvironment(new net_runtime);

}  // namespace test_support
