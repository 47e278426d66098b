// What a successful attempt hands over besides the transport: the bytes a
// TLS server sent with the end of the handshake reach the sink, and the
// reproduce map names the web-proxy setting as given.
#include "base/bruk_lock.h"
#include "live_support.h"
#include "transport/bruk_autotransport.h"

#include <gtest/gtest.h>

namespace {

using namespace transport_test;

// Data can arrive on another thread while the test is looking, so the collected bytes are written
// and read only under the global lock.
class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override
    {
        bruk::global_lock guard;
        bytes += data.to_string();
    }
    void broken() override {}
    void queue_empty() override {}

    // Returns a copy made under the lock, so the caller can examine it after the lock is released.
    std::string taken()
    {
        bruk::global_lock guard;
        return bytes;
    }

private:
    std::string bytes;
};

// Python's TLS server on 127.0.0.1:443 greeting every client first.
class greeting_server : public test_support::child_process {
public:
    // The constructor returns only once port 443 accepts connections. Without that wait the single
    // attempt of the test could be refused because the interpreter is still starting.
    explicit greeting_server(const std::string& greeting)
        : child_process({"/usr/bin/python3", "-B", std::string(TEST_SOURCE_DIR) + "/transport/tls_speaks_first.py",
                         "443", test_certificate().cert_path, test_certificate().key_path, greeting},
                        test_support::child_output::discarded)
    {
        if (!test_support::accepting(443))
            throw std::runtime_error("tls_speaks_first.py did not start listening");
    }
};

TEST(AttemptResult, BytesThatEndTheTlsHandshakeReachTheSink)
{
    // Port 443 is only ours in a private network namespace.
    if (!private_network())
        GTEST_SKIP() << "needs a private network namespace (root) to listen on port 443";
    const std::string greeting = "server speaks first";
    const greeting_server server(greeting);
    std::string remembered;
    bruk::AutoTransport selector({{"connect", "127.0.0.1:443"}, {"https", ""}}, remembered);
    const bruk::object<recording_sink> sink(new recording_sink);
    std::string name;
    const bruk::object<rptTransport> transport =
        selector.get_next(bruk::object<rptTransportSink>(sink), true, 10, &name, nullptr, nullptr);
    // This must be an assertion, as the transport is used below and an empty one would be
    // dereferenced.
    ASSERT_FALSE(transport.empty());
    EXPECT_EQ(name, "https-direct");
    // The greeting may reach the sink after get_next has returned, hence the wait of up to 3000
    // ms. Waiting for at least the full length and then comparing the whole text also reveals
    // bytes that were delivered twice.
    EXPECT_TRUE(net_test::wait_until([&] { return sink->taken().size() >= greeting.size(); }, 3000));
    EXPECT_EQ(sink->taken(), greeting);
    transport->disconnect();
}

// The proxy setting appears both as input and as the expected entry in the reproduce map, so any
// rewriting of the text fails the test.
struct reproduce_case {
    const char* name;
    const char* proxy_setting;
};

class ReproduceProxy : public ::testing::TestWithParam<reproduce_case> {};

// A repeat must go through the same proxies: the setting text names both.
TEST_P(ReproduceProxy, IsTheSettingAsGiven)
{
    const reproduce_case& c = GetParam();
    // A listener of the test itself is enough: the type is forced to "direct", so no proxy has to
    // exist at the addresses in the setting.
    const net_test::listener server;
    const std::string target = "127.0.0.1:" + std::to_string(server.port);
    std::string remembered;
    bruk::AutoTransport selector({{"connect", target},
                                  {"original", target},
                                  {"additional", "127.0.0.2 127.0.0.3"},
                                  {"http_proxy", c.proxy_setting},
                                  {"force", "direct"}},
                                 remembered);
    const bruk::object<recording_sink> sink(new recording_sink);
    bruk::AutoTransport::settings_map reproduce;
    const bruk::object<rptTransport> transport =
        selector.get_next(bruk::object<rptTransportSink>(sink), true, 10, nullptr, nullptr, &reproduce);
    ASSERT_FALSE(transport.empty());
    // The whole map is compared, so it also matters what is absent: connect, original and
    // additional are given above but must not be repeated here.
    EXPECT_EQ(reproduce,
              (bruk::AutoTransport::settings_map{{"force", "direct"}, {"http_proxy", c.proxy_setting}}));
    transport->disconnect();
}

// The second case gives each scheme its own proxy, which a map holding a single address could not
// express.
INSTANTIATE_TEST_SUITE_P(Settings, ReproduceProxy,
                         ::testing::Values(reproduce_case{"OneProxy", "127.0.0.9"},
                                           reproduce_case{"TwoProxies", "http=127.0.0.9;https=127.0.0.10:443"}),
                         [](const ::testing::TestParamInfo<reproduce_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

}  // namespace
