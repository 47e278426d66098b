// The buffer-to-buffer TLS filter against a server end in memory: the first
// flight, data that waits for the handshake, pinned and unverified contexts,
// and the filter's refusal after a failure.
#include "net/bruk_xyssl_filter.h"
#include "support/failure_text.h"
#include "tls_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::failure_text;
using tls_test::server_end;
using tls_test::test_cert;

// Each of these functions makes its certificate at the first call and keeps it, so a pin and a
// server taken from the same function hold the same certificate.
const test_cert& leaf()
{
    static const test_cert cert("leaf.test");
    return cert;
}

const test_cert& other()
{
    static const test_cert cert("other.test");
    return cert;
}

const test_cert& issuer()
{
    static const test_cert cert("issuer.test");
    return cert;
}

const test_cert& issued()
{
    // The second argument names the signer, so the chain of this certificate ends at issuer().
    static const test_cert cert("issued.test", &issuer());
    return cert;
}

const test_cert& expired()
{
    // The offsets are three days and one day in seconds, both negative, so the validity has
    // already run out when the test starts.
    static const test_cert cert("expired.test", -3 * 86400, -86400);
    return cert;
}

bruk::object<bruk::xyssl_ctx> unverified()
{
    bruk::object<bruk::xyssl_ctx> ctx(new bruk::xyssl_ctx);
    ctx->set_verify_peer(false);
    return ctx;
}

// Takes the certificate as PEM text or DER bytes. An empty name leaves the name unchecked: the
// pin_pem case passes without one, while "else.test" makes the same certificate fail.
bruk::object<bruk::xyssl_ctx> pinned(const std::string& certificate, const std::string& name = "")
{
    bruk::object<bruk::xyssl_x509> pin(new bruk::xyssl_x509);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(pin->x509parse_crt(certificate), 0);
    bruk::object<bruk::xyssl_ctx> ctx(new bruk::xyssl_ctx);
    ctx->set_verify_peer(true);
    ctx->use_trusted_ca(pin, name);
    return ctx;
}

// Carries records between the filter and the server until neither has more;
// returns the plaintext the filter delivered. Filter failures propagate.
std::string pump(bruk::SSLFilter& filter, server_end& server, std::string* server_plain = nullptr)
{
    std::string plain;
    // The bound turns a handshake that never settles into failed expectations in the caller
    // instead of an endless loop.
    for (int round = 0; round < 20; ++round) {
        const std::string up = filter.flush_send().to_string();
        const std::string got = server.feed(up);
        if (server_plain)
            *server_plain += got;
        const std::string down = server.records();
        // Both directions must be silent in the same round. If one side alone is quiet, the
        // other's bytes may still draw an answer.
        if (up.empty() && down.empty())
            break;
        plain += filter.receive(netbuf::from_string(down)).to_string();
    }
    return plain;
}

TEST(Filter, ClientHelloIsReadyAtOnceAndOffersExactlyTheTwoSuites)
{
    const bruk::object<bruk::SSLFilter> filter = bruk::xyssl_create_filter(unverified(), false);
    const std::string hello = filter->flush_send().to_string();
    // A TLS record header takes five bytes, so anything useful is longer.
    ASSERT_GT(hello.size(), 5u);
    // 0x16 is the TLS record type for handshake messages.
    EXPECT_EQ(hello[0], '\x16');
    EXPECT_FALSE(filter->handshake_done());

    server_end server(leaf());
    server.feed(hello);
    // 0x00FF is the renegotiation signalling value, not a suite.
    EXPECT_EQ(server.hello_suites, (std::vector<int>{0x0035, 0x002F, 0x00FF}));
}

TEST(Filter, DataSentDuringTheHandshakeGoesOutAfterIt)
{
    const bruk::object<bruk::SSLFilter> filter = bruk::xyssl_create_filter(unverified(), false);
    server_end server(leaf());
    server.feed(filter->flush_send().to_string());
    // The empty result means that the filter kept the text, as there are no keys yet to encrypt
    // it. It comes out through flush_send inside pump once the handshake allows.
    EXPECT_TRUE(filter->send(netbuf::from_string("early")).empty());

    std::string server_plain;
    pump(*filter.get(), server, &server_plain);
    EXPECT_TRUE(filter->handshake_done());
    EXPECT_EQ(server.cipher(), "AES256-SHA");
    EXPECT_EQ(server_plain, "early");

    // After the handshake send returns the finished records itself, with no flush_send in between.
    server.feed(filter->send(netbuf::from_string("ping")).to_string());
    server.send("pong");
    EXPECT_EQ(filter->receive(netbuf::from_string(server.records())).to_string(), "pong");
}

TEST(Filter, DataThatCameWithTheCloseNotificationIsDeliveredFirst)
{
    const bruk::object<bruk::SSLFilter> filter = bruk::xyssl_create_filter(unverified(), false);
    server_end server(leaf());
    pump(*filter.get(), server);
    server.send("bye");
    server.close_notify();
    // Data and close notification arrive in one call. The filter returns the data and reports the
    // close at the next call, even though that one brings no bytes.
    EXPECT_EQ(filter->receive(netbuf::from_string(server.records())).to_string(), "bye");
    EXPECT_EQ(failure_text([&] { filter->receive(netbuf()); }), "check_error");
}

TEST(Filter, AfterAFailureEveryCallRefusesAndTheHandshakeStaysDone)
{
    const bruk::object<bruk::SSLFilter> filter = bruk::xyssl_create_filter(unverified(), false);
    filter->flush_send();
    // 'H' is not a TLS record type, so the first byte already rules the input out.
    EXPECT_EQ(failure_text([&] { filter->receive(netbuf::from_string("HTTP/1.1 400 Bad\r\n\r\n")); }),
              "check_error");
    // handshake_done becomes true on failure as well. It says that the handshake phase is over,
    // not that it succeeded, so a caller has to rely on the exception.
    EXPECT_TRUE(filter->handshake_done());
    EXPECT_EQ(failure_text([&] { filter->send(netbuf::from_string("x")); }), "check_error");
    EXPECT_EQ(failure_text([&] { filter->flush_send(); }), "check_error");
    EXPECT_EQ(failure_text([&] { filter->receive(netbuf()); }), "check_error");
}

TEST(Filter, OnlyTheClientRoleExists)
{
    EXPECT_EQ(failure_text([] { bruk::xyssl_create_filter(unverified(), true); }), "rptXYSSL");
}

// Context and server are function pointers, so that certificates are made when a case runs and not
// while the table is being built. The lambdas below capture nothing and convert to such pointers.
struct trust_case {
    const char* name;
    bruk::object<bruk::xyssl_ctx> (*context)();
    const test_cert& (*server)();
    bool accepted;
};

class Trust : public ::testing::TestWithParam<trust_case> {};

TEST_P(Trust, AcceptsExactlyAChainToThePin)
{
    const trust_case& c = GetParam();
    const bruk::object<bruk::SSLFilter> filter = bruk::xyssl_create_filter(c.context(), false);
    server_end server(c.server());
    const std::string failure = failure_text([&] { pump(*filter.get(), server); });
    if (c.accepted) {
        EXPECT_EQ(failure, "no exception");
        EXPECT_TRUE(server.done());
    } else {
        EXPECT_EQ(failure, "check_error");
        // The filter throws while handling the server's certificate, so the server never receives
        // the client's last handshake message.
        EXPECT_FALSE(server.done());
    }
}

// The pin may be the server's own certificate or its issuer, as pin_issuer shows. An expired
// certificate passes when it is itself the pin. The last case uses a context as constructed: it
// verifies by default, and with no pin the server is refused.
INSTANTIATE_TEST_SUITE_P(
    Pins, Trust,
    ::testing::Values(
        trust_case{"unverified_any", [] { return unverified(); }, other, true},
        trust_case{"pin_pem", [] { return pinned(leaf().pem()); }, leaf, true},
        trust_case{"pin_der", [] { return pinned(leaf().der()); }, leaf, true},
        trust_case{"pin_other", [] { return pinned(other().pem()); }, leaf, false},
        trust_case{"pin_issuer", [] { return pinned(issuer().pem()); }, issued, true},
        trust_case{"pin_leaf_of_other_issuer", [] { return pinned(issued().pem()); }, other, false},
        trust_case{"pin_expired", [] { return pinned(expired().pem()); }, expired, true},
        trust_case{"name_matches", [] { return pinned(leaf().pem(), "leaf.test"); }, leaf, true},
        trust_case{"name_differs", [] { return pinned(leaf().pem(), "else.test"); }, leaf, false},
        trust_case{"verified_without_pin",
                   [] { return bruk::object<bruk::xyssl_ctx>(new bruk::xyssl_ctx); }, leaf, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
