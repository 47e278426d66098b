// The 407 answer loop against real proxies on loopback: squid with Basic
// (basic_ncsa_auth), Digest (digest_file_auth) and NTLM (ntlm_fake_auth), and
// tinyproxy with Basic.
#include "support/proxy_peers.h"
#include "support/log_capture.h"

#include "base/bruk_exception.h"
#include "base/xstd-text-b64.h"
#include "http/bruk_http_auth.h"
#include "http/bruk_http_response.h"
#include "net/bruk_procid.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <utility>

namespace {

using auth_test::proxy_kind;

// Drives bruk::make_auth against a live proxy process and checks the response, the questions put
// to the credential provider and the lines written to the log. SetUp picks the proxy by test
// parameter and opens the log capture; each scenario then calls start() for a fresh auth_param
// with a scripted provider and hands a newly connected socket to make_auth. The scenarios run one
// after another inside one TEST_P, so they share the proxy, the origin server and the log capture,
// and TearDown judges the log of all of them together.
struct credentials {
    std::string user, password;
};

// Answers credential questions from a fixed list, in order. Once the list is used up it throws,
// which plays a user who cancels, so an empty list refuses the first question.
class scripted_provider : public bruk::httpt_password {
public:
    explicit scripted_provider(std::vector<credentials> answers) : m_answers(std::move(answers)) {}

    void httpt_password_event(bool retry, const std::string& realm, std::string& user,
                              std::string& password) override
    {
        // Recorded before the check for a used-up list, so a question that ends in the exception
        // is counted too.
        calls.emplace_back(retry, realm);
        if (m_next >= m_answers.size())
            throw bruk::exception("user cancelled");
        user = m_answers[m_next].user;
        password = m_answers[m_next].password;
        ++m_next;
    }

    std::vector<std::pair<bool, std::string>> calls;

private:
    std::vector<credentials> m_answers;
    size_t m_next = 0;
};

// Reads one response head when make_auth has sent a request without reading its answer. Bytes
// already in rest are parsed before the socket is read; on return rest holds what followed the
// head, which the caller must pass to finish_resp as the start of the body.
xstd::http read_answer(const bruk::object<bruk::socket>& sock, netbuf& rest)
{
    xstd::http answer;
    answer.is_request = false;
    netbuf after;
    if (answer.push(rest, after)) {
        rest = after;
        return answer;
    }
    while (true) {
        netbuf piece;
        sock->receive(10L, piece, nullptr, 65536, false);
        // An empty piece is taken as a closed connection; without the throw the loop could go on
        // asking without end.
        if (piece.empty())
            throw bruk::exception("closed before the answer");
        if (answer.push(piece, after)) {
            rest = after;
            return answer;
        }
    }
}

class ProxyAuth : public ::testing::TestWithParam<proxy_kind> {
protected:
    // Starts the proxy the first time its kind is needed and reuses it afterwards. The port comes
    // from the process object, so endpoint can be set only once that exists.
    void SetUp() override
    {
        log = std::make_unique<test_support::log_capture>();
        auto& proxy = proxies[GetParam()];
        if (!proxy)
            proxy = std::make_unique<auth_test::proxy_process>(GetParam());
        endpoint = tIProcessId(0x7f000001, static_cast<uint16_t>(proxy->port()));
    }

    // One proxy per kind for the whole suite: starting squid costs seconds.
    static void TearDownTestSuite() { proxies.clear(); }

    // The checks for secrets would all pass on an empty log, so the test also demands at least one
    // Proxy-Authorization line: the head must be logged, but without its secret part.
    void TearDown() override
    {
        // Basic sends user:password as base64, so a line could give the password away without
        // showing its plain text.
        const std::string secret_b64 =
            xstd::encode_base64(std::string(auth_test::good_user) + ":" + auth_test::good_password,
                                xstd::base64_encoding)
                .to_string();
        bool redacted_seen = false;
        for (const auto& line : log->lines()) {
            EXPECT_EQ(line.find(auth_test::good_password), std::string::npos) << line;
            EXPECT_EQ(line.find(secret_b64), std::string::npos) << line;
            EXPECT_EQ(line.find("response=\""), std::string::npos) << line;
            EXPECT_EQ(line.find("TlRMTVNTUAAD"), std::string::npos) << line;
            redacted_seen = redacted_seen || line.find("Proxy-Authorization: ") != std::string::npos;
        }
        EXPECT_TRUE(redacted_seen) << "an authorised head is logged, redacted";
        log.reset();
        // Asked after the log checks, so that a failure among them prints the proxy's own log as
        // well.
        if (HasFailure())
            std::cout << "proxy log:\n" << proxies[GetParam()]->logs() << std::endl;
    }

    // Replaces ap as a whole, so credentials and dialogue state held by an earlier scenario's
    // auth_param do not carry over into the next one.
    void start(std::vector<credentials> answers)
    {
        provider = new scripted_provider(std::move(answers));
        ap = std::make_unique<bruk::auth_param>();
        // provider keeps the plain pointer so that a test can read calls after the handle has gone
        // into ap; nothing in the fixture deletes it.
        ap->provider = bruk::object<bruk::httpt_password>(provider);
        ap->timeout = 10;
        ap->host = "workstation";
        ap->domain = "example";
    }

    bruk::object<bruk::socket> connected()
    {
        bruk::object<bruk::socket> sock(new bruk::socket(bruk::socket::tcp_socket, endpoint));
        sock->connect(10L);
        return sock;
    }

    xstd::http request(const std::string& method, const std::string& target)
    {
        xstd::http head = xstd::get_http_request(method, target, 1, 1);
        // Host names the origin server, not the proxy that the socket is connected to.
        head.set_field("Host", "127.0.0.1:" + std::to_string(origin.port()));
        head.set_field("User-Agent", "Kvo");
        return head;
    }

    // The URL is absolute because a proxy learns from the request line where to forward the
    // request.
    std::string origin_url() const { return "http://127.0.0.1:" + std::to_string(origin.port()) + "/webaccess/00"; }

    // Runs one whole GET on a new connection. rest must go from make_auth to finish_resp as it was
    // left, or body bytes that arrived together with the head would be lost.
    void expect_get_ok()
    {
        auto sock = connected();
        netbuf rest;
        xstd::http response = bruk::make_auth(ap.get(), endpoint, sock, request("GET", origin_url()), rest);
        ASSERT_EQ(response.status, 200);
        netbuf body;
        ASSERT_TRUE(bruk::finish_resp(false, bruk::exchange_deadline(10), response, sock, rest, &body));
        EXPECT_EQ(body.to_string(), auth_test::origin_server::get_body());
    }

    void GetAuthenticatesOnceAndReusesCredentials();
    void PostAfterProbeCarriesBodyThroughProxy();
    void ConnectCarriesEchoByteExact();
    void WrongPasswordAsksAgainWithRetry();
    void RefusalEndsWithTheProvidersException();

    // Static, so that a process outlives the fixture object, which gtest creates anew for each
    // test. A kind not yet used has a null slot, which SetUp fills.
    static inline std::map<proxy_kind, std::unique_ptr<auth_test::proxy_process>> proxies;
    auth_test::origin_server origin;
    std::unique_ptr<test_support::log_capture> log;
    tIProcessId endpoint;
    scripted_provider* provider = nullptr;
    std::unique_ptr<bruk::auth_param> ap;
};

// The second GET uses a new connection and must still not ask the provider again, so calls stays
// at one. That question must come with retry false and with the proxy's address, as addr_as_string
// writes it, in the realm parameter.
void ProxyAuth::GetAuthenticatesOnceAndReusesCredentials()
{
    start({{auth_test::good_user, auth_test::good_password}});
    expect_get_ok();
    expect_get_ok();
    ASSERT_EQ(provider->calls.size(), 1u);
    EXPECT_FALSE(provider->calls[0].first);
    EXPECT_EQ(provider->calls[0].second, bruk::addr_as_string(endpoint));
    // The dialogue is over once the provider answered.
    EXPECT_FALSE(ap->auth_started.load());
    EXPECT_GT(ap->auth_ended.load(), 0);
    EXPECT_TRUE(ap->probe_post);
}

// The GET takes ap through a full authentication before the POST. For a POST with a body make_auth
// returns without reading an answer, hence status 0; the test then sends the 100000 bytes itself
// and fetches the head through read_answer.
void ProxyAuth::PostAfterProbeCarriesBodyThroughProxy()
{
    start({{auth_test::good_user, auth_test::good_password}});
    expect_get_ok();
    const std::string body(100000, 'p');
    xstd::http post = request("POST", origin_url());
    // make_auth gets only the head, so the length must stand there before the call; it tells the
    // receiver how many bytes will follow.
    post.set_field("Content-Length", std::to_string(body.size()));
    auto sock = connected();
    netbuf rest;
    const xstd::http sent = bruk::make_auth(ap.get(), endpoint, sock, post, rest);
    EXPECT_EQ(sent.status, 0) << "a POST with a body is not read";
    bruk::send_all(sock, netbuf::from_string(body));
    xstd::http answer = read_answer(sock, rest);
    ASSERT_EQ(answer.status, 200);
    netbuf echoed;
    ASSERT_TRUE(bruk::finish_resp(false, bruk::exchange_deadline(10), answer, sock, rest, &echoed));
    EXPECT_EQ(echoed.to_string(), body) << "the origin echoes the POST body";
}

void ProxyAuth::ConnectCarriesEchoByteExact()
{
    start({{auth_test::good_user, auth_test::good_password}});
    auto sock = connected();
    netbuf rest;
    const std::string target = "127.0.0.1:" + std::to_string(origin.port());
    const xstd::http response = bruk::make_auth(ap.get(), endpoint, sock, request("CONNECT", target), rest);
    ASSERT_EQ(response.status, 200);
    std::string data;
    // 7919 modulo 251 is 138, so the bytes run 0, 138, 25 and so on, repeating after 251 steps.
    // That period fits no power-of-two block size, so a lost or shifted block shows. The largest
    // product, 199999 * 7919, is about 1.58 billion and fits a 32-bit int.
    for (int i = 0; i < 200000; ++i)
        data.push_back(static_cast<char>((i * 7919) % 251));
    data[0] = 'x';
    bruk::send_all(sock, netbuf::from_string(data));
    // Echoed bytes may have arrived along with the CONNECT answer, so the comparison has to start
    // with rest.
    std::string echoed = rest.to_string();
    while (echoed.size() < data.size()) {
        netbuf piece;
        sock->receive(10L, piece, nullptr, 65536, false);
        ASSERT_FALSE(piece.empty());
        echoed += piece.to_string();
    }
    EXPECT_EQ(echoed, data);
}

// The proxy rejects the first scripted entry, so a second question must follow with retry true,
// and the GET must succeed with the second entry, all inside one make_auth call.
void ProxyAuth::WrongPasswordAsksAgainWithRetry()
{
    // The fake NTLM helper accepts every password.
    if (GetParam() == proxy_kind::squid_ntlm)
        return;
    if (GetParam() == proxy_kind::tinyproxy_basic) {
        // tinyproxy answers rejected credentials with 401, not 407: a status
        // the loop does not know, so the attempt ends.
        start({{auth_test::good_user, "wrong"}, {auth_test::good_user, auth_test::good_password}});
        auto sock = connected();
        netbuf rest;
        EXPECT_THROW(bruk::make_auth(ap.get(), endpoint, sock, request("GET", origin_url()), rest), bruk::exception);
        // A single call shows that the second, correct entry was not asked for.
        EXPECT_EQ(provider->calls.size(), 1u);
        return;
    }
    start({{auth_test::good_user, "wrong"}, {auth_test::good_user, auth_test::good_password}});
    expect_get_ok();
    ASSERT_EQ(provider->calls.size(), 2u);
    EXPECT_FALSE(provider->calls[0].first);
    EXPECT_TRUE(provider->calls[1].first);
}

void ProxyAuth::RefusalEndsWithTheProvidersException()
{
    start({});
    auto sock = connected();
    netbuf rest;
    try {
        bruk::make_auth(ap.get(), endpoint, sock, request("GET", origin_url()), rest);
        // Reached only if make_auth returns normally, which would mean that the refusal was
        // swallowed.
        FAIL();
    } catch (const bruk::exception& e) {
        EXPECT_EQ(e.description(), "user cancelled");
    }
}

// One test per proxy, as starting squid costs seconds.
TEST_P(ProxyAuth, AuthenticatesGetPostAndConnect)
{
    // A failed ASSERT leaves only the scenario function it stands in, so the later scenarios still
    // run; an exception that escapes a scenario ends the whole test.
    GetAuthenticatesOnceAndReusesCredentials();
    PostAfterProbeCarriesBodyThroughProxy();
    ConnectCarriesEchoByteExact();
    WrongPasswordAsksAgainWithRetry();
    RefusalEndsWithTheProvidersException();
}

// The enum's numeric value is the index, so the names must keep the order of proxy_kind, and a new
// kind needs an entry here or the index runs past the array. gtest allows only letters, digits and
// underscores in these names.
std::string kind_name(const ::testing::TestParamInfo<proxy_kind>& param_info)
{
    static const char* const kind_names[] = {"squid_basic", "squid_digest", "squid_ntlm", "tinyproxy_basic"};
    return kind_names[static_cast<int>(param_info.param)];
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyAuth,
                         ::testing::Values(proxy_kind::squid_basic, proxy_kind::squid_digest, proxy_kind::squid_ntlm,
                                           proxy_kind::tinyproxy_basic),
                         kind_name);

}  // namespace
