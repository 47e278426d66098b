// The tunnel's legs against a scripted server: the heads it sends, how it
// reads GET answers, how POST legs end, the upstream bound, and disconnect.
#include "base/bruk_cgi.h"
#include "base/xstd-text-hex.h"
#include "leg_server.h"
#include "tunnel_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace tunnel_test;
using net_test::wait_until;

const char* const long_get = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n";

// The path's query text, from the hex after "/webaccess/".
std::string query_of(const std::string& head)
{
    const size_t start = head.find("/webaccess/") + 11;
    std::string hex = head.substr(start, head.find(' ', start) - start);
    xstd::dehexcode(hex);
    return hex;
}

std::string line_after(const std::string& head, const std::string& name)
{
    const size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const size_t from = at + name.size() + 4;
    return head.substr(from, head.find("\r\n", from) - from);
}

struct head_case {
    const char* name;
    bool via_proxy;
    std::string target;  // with "PORT" standing for the scripted server's port
    std::string request_target_prefix;
    std::string host;
};

const head_case head_cases[] = {
    {"direct_keeps_port", false, "127.0.0.1:PORT", "/webaccess/", "127.0.0.1:PORT"},
    {"proxied_keeps_port", true, "server:7615", "http://server:7615/webaccess/", "server:7615"},
    {"proxied_drops_80", true, "server:80", "http://server/webaccess/", "server"},
};

std::string with_port(std::string text, int port)
{
    const size_t at = text.find("PORT");
    if (at != std::string::npos)
        text.replace(at, 4, std::to_string(port));
    return text;
}

class LegHeads : public ::testing::TestWithParam<head_case> {};

TEST_P(LegHeads, StartLineFieldsAndOrder)
{
    const head_case& c = GetParam();
    leg_server server({long_get, ""});
    tunnel_pair pair;
    const std::string target = with_port(c.target, server.port());
    pair.tunnel->connect(5, 7615, target, c.via_proxy ? loopback(server.port()) : "", target);
    ASSERT_TRUE(wait_until([&] { return server.heads().size() >= 2; }));
    const std::vector<std::string> heads = server.heads();
    const std::string get = heads[0];
    const std::string post = heads[1];
    const std::string host = with_port(c.host, server.port());
    const std::string request_target = get.substr(4, get.find(' ', 4) - 4);
    EXPECT_EQ(request_target.rfind(with_port(c.request_target_prefix, server.port()), 0), 0u) << request_target;
    EXPECT_EQ(get, "GET " + request_target + " HTTP/1.1\r\nConnection: keep-alive\r\nHost: " + host +
                       "\r\nUser-Agent: Kvo\r\n\r\n");
    const int length = std::stoi(line_after(post, "Content-Length"));
    EXPECT_GE(length, 500000);
    EXPECT_LE(length, 999999);
    EXPECT_EQ(post, "POST " + request_target +
                        " HTTP/1.1\r\nCache-Control: private,max-age=0\r\nConnection: keep-alive\r\nContent-Length: " +
                        std::to_string(length) + "\r\nContent-Type: application/octet-stream\r\nHost: " + host +
                        "\r\nUser-Agent: Kvo\r\n\r\n");
    const cgi_params query = cgi_parse_param(query_of(get), '&', '=');
    ASSERT_EQ(query.size(), 2u) << query_of(get);
    const std::string id = query.at("id");
    EXPECT_EQ(std::to_string(std::stoi(id)), id) << "a decimal 32-bit value";
    EXPECT_EQ(query.at("port"), "7615");
}

INSTANTIATE_TEST_SUITE_P(Targets, LegHeads, ::testing::ValuesIn(head_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LegHeads, EveryTunnelDrawsItsOwnId)
{
    leg_server server({long_get, ""});
    std::vector<std::string> queries;
    for (int i = 0; i < 3; ++i) {
        tunnel_pair pair;
        pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
        ASSERT_TRUE(wait_until([&] { return server.heads().size() >= static_cast<size_t>(2 * i + 2); }));
        queries.push_back(query_of(server.heads()[static_cast<size_t>(2 * i)]));
    }
    EXPECT_NE(queries[0], queries[1]);
    EXPECT_NE(queries[1], queries[2]);
}

TEST(GetLegs, AnswerCarryingTheWholeBodyStartsTheNextGetAtOnce)
{
    leg_server server({"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", ""});
    tunnel_pair pair;
    pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    EXPECT_TRUE(wait_until([&] { return pair.sink->stream().size() >= 20; }));
    EXPECT_EQ(pair.sink->stream().substr(0, 20), "hellohellohellohello");
    EXPECT_EQ(pair.sink->broken_calls(), 0);
}

// A server that answers every GET at once with nothing is not asked again and
// again: the legs slow down. Five more legs wait at least four pauses, each
// twice the one before from a tenth of a second, so they take a second and a
// half at least; a slow machine only makes them take longer.
TEST(GetLegs, EmptyAnswersAtOnceSlowTheNextLegsDown)
{
    leg_server server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ""});
    tunnel_pair pair;
    pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    const auto get_legs = [&] {
        int count = 0;
        for (const std::string& head : server.heads())
            count += head.rfind("GET ", 0) == 0;
        return count;
    };
    const int before = get_legs();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return get_legs() >= before + 5; }));
    const int legs = get_legs() - before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Without the pause a loopback server sees well over a hundred a second.
    EXPECT_LT(legs / seconds, 5.0) << legs << " GET legs in " << seconds << " s";
    EXPECT_EQ(pair.sink->broken_calls(), 0);
}

TEST(GetLegs, FirstAnswerServerFieldRedirectsLaterLegs)
{
    leg_server server({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nServer: Kvo 1.0 127.0.0.1\r\n\r\n", ""});
    tunnel_pair pair;
    const std::string named = "localhost:" + std::to_string(server.port());
    pair.tunnel->connect(5, 1, named, "", named);
    ASSERT_TRUE(wait_until([&] { return server.heads().size() >= 4; }));
    const std::vector<std::string> heads = server.heads();
    EXPECT_EQ(line_after(heads[0], "Host"), named);
    for (size_t i = 1; i < heads.size(); ++i)
        EXPECT_EQ(line_after(heads[i], "Host"), loopback(server.port())) << heads[i];
}

struct early_end_case {
    const char* name;
    const char* get_answer;
    const char* delivered;
};

// The server closes the GET leg before the body it announced (or, without a
// length, at all): the downstream is cut, so the tunnel breaks.
const early_end_case early_end_cases[] = {
    {"announced_length", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nabc", "abc"},
    {"no_length", "HTTP/1.1 200 OK\r\n\r\nabc", "abc"},
    {"unparsable_length", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\nabc", "abc"},
    {"length_over_int", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc", "abc"},
};

class GetLegEnd : public ::testing::TestWithParam<early_end_case> {};

TEST_P(GetLegEnd, ClosedGetLegBreaksTheTunnelOnce)
{
    leg_server server({GetParam().get_answer, ""});
    tunnel_pair pair;
    pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    EXPECT_TRUE(wait_until([&] { return pair.sink->stream() == GetParam().delivered; }));
    EXPECT_EQ(pair.sink->broken_calls(), 0);
    server.close_legs("GET");
    EXPECT_TRUE(wait_until([&] { return pair.sink->broken_calls() == 1; }));
    pair.tunnel->disconnect();
    EXPECT_EQ(pair.sink->broken_calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, GetLegEnd, ::testing::ValuesIn(early_end_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct connect_failure_case {
    const char* name;
    const char* get_answer;
    bool closed_port;
    const char* error;
    const char* also_error;
};

// A GET never answered runs out the connect's time-out; the leg, whose
// exchange began a moment later, may fail just before connect wakes.
const connect_failure_case connect_failure_cases[] = {
    {"nothing_listens", "", true, "HTTP tunnel connection failed", ""},
    {"get_refused", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, "HTTP tunnel connection failed",
     ""},
    {"get_never_answered", "", false, ":Error in 'connect'", "HTTP tunnel connection failed"},
};

class ConnectFailure : public ::testing::TestWithParam<connect_failure_case> {};

TEST_P(ConnectFailure, ThrowsAndLeavesNothingBehind)
{
    const auto baseline = resource_baseline();
    {
        leg_server server({GetParam().get_answer, ""});
        tunnel_pair pair;
        const int port = GetParam().closed_port ? net_test::closed_port() : server.port();
        try {
            pair.tunnel->connect(1, 1, loopback(port), "", "");
            ADD_FAILURE() << "connect succeeded";
        } catch (const bruk::exception& e) {
            EXPECT_TRUE(e.description() == GetParam().error || e.description() == GetParam().also_error)
                << e.description();
        }
        EXPECT_EQ(pair.sink->broken_calls(), 0);
    }
    EXPECT_TRUE(baseline.restored(settle_ms)) << baseline.change();
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectFailure, ::testing::ValuesIn(connect_failure_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PostLegs, NonSuccessAnswerBreaksTheTunnel)
{
    leg_server server({long_get, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
    tunnel_pair pair;
    try {
        pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    } catch (const bruk::exception& e) {
        // The answer may be read before connect sees its legs up.
        EXPECT_EQ(e.description(), std::string(bruk::httpt_connect_e));
    }
    EXPECT_TRUE(wait_until([&] { return pair.sink->broken_calls() == 1; }));
}

TEST(PostLegs, ClosedPostLegHandsItsUnsentBytesToTheNextLeg)
{
    leg_server server({long_get, "", 1});
    // A small MTU keeps the kernel's send buffer small, so most of the bytes
    // still wait in the leg's own queue when the server drops it.
    tunnel_pair pair(1000);
    pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    std::string sent(450000, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    pair.tunnel->send(netbuf::from_string(sent));
    ASSERT_TRUE(wait_until([&] { return server.heads().size() >= 2; }));
    server.close_legs("POST");
    ASSERT_TRUE(wait_until([&] { return server.post_bodies().size() >= 2; }));
    // What the kernel had taken is gone with the first leg; everything still
    // queued arrives on the second, in order, up to the last byte.
    EXPECT_TRUE(wait_until([&] { return server.post_bodies()[1].size() >= 300000; }));
    const std::string second = server.post_bodies()[1];
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(wait_until([&] {
        const std::string now = server.post_bodies()[1];
        return now.size() <= sent.size() && sent.compare(sent.size() - now.size(), now.size(), now) == 0;
    }, 5000));
    EXPECT_EQ(pair.sink->broken_calls(), 0);
}

TEST(PostLegs, UpstreamQueueIsBounded)
{
    leg_server server({long_get, "", 1});
    tunnel_pair pair;
    pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
    const netbuf piece = netbuf::from_string(std::string(1024 * 1024, 'u'));
    int accepted = 0;
    try {
        for (; accepted < 80; ++accepted)
            pair.tunnel->send(piece);
        ADD_FAILURE() << "80 MiB queued";
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), std::string(bruk::upstream_full_e));
    }
    // One leg's length goes to the socket; at most 64 MiB wait behind it.
    EXPECT_GE(accepted, 64);
    EXPECT_LE(accepted, 65);
    EXPECT_EQ(pair.sink->broken_calls(), 0);
}

TEST(ConnectMode, BytesAfterTheProxysAnswerGoToTls)
{
    // A TLS fatal alert (handshake_failure) right behind the proxy's 200:
    // the session must see it at once instead of waiting for a server hello.
    const std::string alert("\x15\x03\x01\x00\x02\x02\x28", 7);
    leg_server proxy({"", "HTTP/1.1 200 Connection established\r\n\r\n" + alert});
    tunnel_pair pair;
    try {
        pair.tunnel->cconnect(2, loopback(proxy.port()), "server.example:443");
        ADD_FAILURE() << "cconnect succeeded";
    } catch (const bruk::exception& e) {
        EXPECT_NE(e.description(), ":Error in 'wait_for_ssl_handshake'");
    }
    EXPECT_EQ(proxy.heads().at(0), "CONNECT server.example:443 HTTP/1.1\r\nUser-Agent: Kvo\r\n\r\n");
    EXPECT_EQ(pair.sink->broken_calls(), 0);
}

TEST(Disconnect, TellsBrokenOnceAndOnlyForATunnelThatCameUp)
{
    {
        tunnel_pair never_opened;
        never_opened.tunnel->disconnect();
        never_opened.tunnel->disconnect();
        EXPECT_EQ(never_opened.sink->broken_calls(), 0);
    }
    const auto baseline = resource_baseline();
    {
        leg_server server({long_get, ""});
        tunnel_pair pair;
        pair.tunnel->connect(5, 1, loopback(server.port()), "", "");
        pair.tunnel->disconnect();
        pair.tunnel->disconnect();
        EXPECT_EQ(pair.sink->broken_calls(), 1);
    }
    EXPECT_TRUE(baseline.restored(settle_ms)) << baseline.change();
}

TEST(Operations, IoctlThrowsAndNoDelayIsHarmless)
{
    tunnel_pair pair;
    std::string reply;
    EXPECT_THROW(pair.tunnel->ioctl("x", reply), bruk::exception);
    EXPECT_NO_THROW(pair.tunnel->no_delay());
}

}  // namespace
