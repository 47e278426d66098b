// Starts the parts of the runtime that the TLS layer and sockets use.
#include "bruk_errlog.h"
#include "bruk_lock.h"
#include "bruk_make_socket.h"
#include "bruk_netbuf.h"
#include "bruk_object.h"
#include "bruk_socket.h"
#include "bruk_time.h"
#include "bruk_xyssl.h"

#include <gtest/gtest.h>

namespace {

class TlsRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        bruk::init_unixtime();
        bruk::init_bruklock();
        bruk::init_errlog();
        bruk::init_timer();
        bruk::init_netbuf();
        bruk::init_object();
        bruk::init_make_socket();
        init_socket();
        bruk::init_ssl();
    }
};

const auto* const tls_env = ::testing::AddGlobalTestEnvironment(new TlsRuntime);

}  // namespace
