// Starts the parts of the runtime that proxy authentication and its sockets use.
#include "bruk_errlog.h"
#include "bruk_lock.h"
#include "bruk_make_socket.h"
#include "bruk_netbuf.h"
#include "bruk_object.h"
#include "bruk_rand.h"
#include "bruk_socket.h"
#include "bruk_thread.h"
#include "bruk_time.h"

#include <gtest/gtest.h>

namespace {

class NetRuntime : public ::testing::Environment {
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
    }
};

const auto* const net_env = ::testing::AddGlobalTestEnvironment(new NetRuntime);

}  // namespace
