// What a successful attempt hands over besides the transport: the bytes a
// TLS server sent with the end of the handshake reach the sink.
#include "bruk_autotransport.h"
#include "bruk_lock.h"
#include "live_support.h"

#include <gtest/gtest.h>

namespace {

using namespace transport_test;

class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override
    {
        bruk::global_lock guard;
        bytes += data.to_string();
    }
    void broken() override {}
    void queue_empty() override {}

    std::string taken()
    {
        bruk::global_lock guard;
        return bytes;
    }

private:
    std::string bytes;
};

// Python's TLS server on 127.0.0.1:443 greeting every client first.
class greeting_server {
public:
    explicit greeting_server(const std::string& greeting)
    {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      "-B",
                                      std::string(TEST_SOURCE_DIR) + "/transport/tls_speaks_first.py",
                                      "443",
                                      test_certificate().cert_path,
                                      test_certificate().key_path,
                                      greeting};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        if (pid < 0 || !accepting(443))
            throw std::runtime_error("greeting server did not start");
    }
    ~greeting_server()
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    greeting_server(const greeting_server&) = delete;
    greeting_server& operator=(const greeting_server&) = delete;

private:
    pid_t pid = -1;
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
    ASSERT_FALSE(transport.empty());
    EXPECT_EQ(name, "https-direct");
    EXPECT_TRUE(net_test::wait_until([&] { return sink->taken().size() >= greeting.size(); }, 3000));
    EXPECT_EQ(sink->taken(), greeting);
    transport->disconnect();
}

}  // namespace
