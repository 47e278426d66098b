// The selector handing out transports: one-shot mode, the "test" key, an
// exhausted list, the description receiver, and the web-proxy setting parser.
#include "http/bruk_http_proxy_detect.h"
#include "net/net_support.h"
#include "transport/bruk_autotransport.h"
#include "transport_env.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

// The data pointer is the one given to set_report. It must point to a vector of strings that lives
// as long as the selector may report.
void collect(void* data, const std::string& description)
{
    static_cast<std::vector<std::string>*>(data)->push_back(description);
}

// One-shot mode with a two-second time-out and no sink, which is enough here because no caller
// expects to be handed a transport.
bruk::object<rptTransport> next_of(bruk::AutoTransport& selector, std::string* name = nullptr)
{
    return selector.get_next(bruk::object<rptTransportSink>(), true, 2, name, nullptr, nullptr);
}

// Three attempts fail in turn: the remembered one of unknown type and one for each closed port.
// Only the two ports are reported, so the unknown type uses up a call without a description.
TEST(Selector, OneShotReturnsEmptyForEachFailedAttemptThenThrows)
{
    const uint16_t first = net_test::closed_port();
    const uint16_t second = net_test::closed_port();
    std::string remembered;
    bruk::AutoTransport::cmd unknown;
    unknown.type = "carrier-pigeon";
    remembered = unknown.pack();
    // One address followed by a comma and a second port stands for two destinations on the same
    // host.
    bruk::AutoTransport selector(
        {{"connect", "127.0.0.1:" + std::to_string(first) + "," + std::to_string(second)}}, remembered);
    std::vector<std::string> reported;
    selector.set_report(&collect, &reported);
    // Starts with a value that must vanish, so the check in the loop proves that a failed attempt
    // clears the name.
    std::string name = "stale";
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(next_of(selector, &name).empty()) << i;
        EXPECT_EQ(name, "");
    }
    // The failures have also wiped the remembered attempt that was packed above.
    EXPECT_EQ(remembered, "");
    EXPECT_EQ(reported, (std::vector<std::string>{"TCP connection to 127.0.0.1:" + std::to_string(first) + " (1000)",
                                                  "TCP connection to 127.0.0.1:" + std::to_string(second) + " (999)"}));
    // Asked twice, because an exhausted list must go on throwing and not start over.
    for (int i = 0; i < 2; ++i) {
        try {
            next_of(selector);
            ADD_FAILURE() << "an exhausted list must throw";
        } catch (const bruk::exception& e) {
            EXPECT_EQ(e.description(), bruk::find_transport_e);
        }
    }
}

TEST(Selector, TestKeyDescribesWithoutConnecting)
{
    // A real listener, so that a connection made by mistake would succeed and be seen by the poll
    // below.
    net_test::listener server;
    std::string remembered;
    bruk::AutoTransport selector({{"connect", "127.0.0.1:" + std::to_string(server.port)}, {"test", ""}}, remembered);
    std::vector<std::string> reported;
    selector.set_report(&collect, &reported);
    std::string description;
    try {
        // The description must be filled in before the exception leaves the call, as it is
        // compared afterwards.
        selector.get_next(bruk::object<rptTransportSink>(), true, 2, nullptr, &description, nullptr);
        ADD_FAILURE() << "test mode hands out nothing";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), bruk::find_transport_e);
    }
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(description, reported.at(0));
    // A listening socket turns readable when a connection is pending, so a poll result of 0 after
    // 100 ms means none arrived.
    pollfd waiting{server.fd, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 100), 0) << "nothing may connect in test mode";
}

// Building the selector succeeds; the very first get_next throws, with no empty result before it,
// since the address yields no attempt.
TEST(Selector, DestinationWithoutPortLeavesAnExhaustedList)
{
    std::string remembered;
    bruk::AutoTransport selector({{"connect", "127.0.0.1"}}, remembered);
    EXPECT_THROW(next_of(selector), bruk::exception);
    try {
        next_of(selector);
        ADD_FAILURE();
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), bruk::find_transport_e);
    }
}

// Another type of this name exists in the proxy attempt tests; the unnamed namespaces keep the two
// apart. The pac text is both an input and the expected output, and http and https are expected
// outputs.
struct proxy_case {
    const char* setting;
    const char* pac;
    const char* http;
    const char* https;
};

class ProxySetting : public ::testing::TestWithParam<proxy_case> {};

TEST_P(ProxySetting, GivesBothProxies)
{
    // Starts as true so that the check for false shows the call has set it.
    bool flag = true;
    std::string http;
    std::string https;
    std::string pac;
    bruk::http_proxy_detect(flag, http, https, pac, "server.example", GetParam().setting, GetParam().pac);
    EXPECT_FALSE(flag);
    EXPECT_EQ(http, GetParam().http);
    EXPECT_EQ(https, GetParam().https);
    EXPECT_EQ(pac, GetParam().pac);
}

// An entry without a port gets 8080, and a lone http= entry serves both proxies. Empty parts
// between semicolons are skipped and a later http= replaces an earlier one, so
// ";;http=a.example;;http=c.example:1;" gives c.example:1 twice.
INSTANTIATE_TEST_SUITE_P(
    Texts, ProxySetting,
    ::testing::Values(proxy_case{"", "", "", ""}, proxy_case{"proxy.example", "", "proxy.example:8080", "proxy.example:8080"},
                      proxy_case{"proxy.example:3128", "", "proxy.example:3128", "proxy.example:3128"},
                      proxy_case{"http=a.example;https=b.example:443", "", "a.example:8080", "b.example:443"},
                      proxy_case{"http=a.example", "", "a.example:8080", "a.example:8080"},
                      proxy_case{";;http=a.example;;http=c.example:1;", "", "c.example:1", "c.example:1"},
                      proxy_case{"https=b.example:3128", "", "https=b.example:3128", "b.example:3128"},
                      proxy_case{"ftp=f.example", "function FindProxyForURL(u, h) { return \"DIRECT\"; }",
                                 "ftp=f.example:8080", "ftp=f.example:8080"}));

}  // namespace
