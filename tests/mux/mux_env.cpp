// Starts the runtime for the multiplexer tests and points HOME and
// XDG_CONFIG_HOME at a fresh directory, so that grid settings, remembered
// addresses and the additional-servers store never touch the real home.
#include "mux_env.h"

#include "bruk_errlog.h"
#include "bruk_lock.h"
#include "bruk_make_socket.h"
#include "bruk_netbuf.h"
#include "bruk_object.h"
#include "bruk_poller.h"
#include "bruk_rand.h"
#include "bruk_socket.h"
#include "bruk_storage.h"
#include "bruk_thread.h"
#include "bruk_time.h"
#include "xstd-http.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace mux_test {

std::string& home_dir()
{
    static std::string dir;
    return dir;
}

namespace {

class MuxRuntime : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/mux_test_home.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        home_dir() = pattern;
        ::setenv("HOME", pattern, 1);
        ::setenv("XDG_CONFIG_HOME", (home_dir() + "/.config").c_str(), 1);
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
        xstd::init_storage();
        xstd::http_init_error_codes();
    }
    void TearDown() override
    {
        const std::string command = "rm -rf '" + home_dir() + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << home_dir();
    }
};

const auto* const mux_env = ::testing::AddGlobalTestEnvironment(new MuxRuntime);

}  // namespace

}  // namespace mux_test
