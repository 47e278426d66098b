// The TLS session owners: the session exception's text, certificate parsing,
// and one session whose input and output are a scripted in-memory pipe to a
// server end.
#include "net/bruk_xyssl.h"
#include "support/failure_text.h"
#include "tls_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::failure_text;
using tls_test::server_end;
using tls_test::test_cert;

struct exception_case {
    const char* name;
    int64_t code;
    const char* call;
    const char* text;
};

class SessionException : public ::testing::TestWithParam<exception_case> {};

// The text shows a negative code twice: its magnitude, then its 32-bit two's complement after a
// minus sign. For -1 that is 0x1 and 0xffffffff. For a magnitude of 0xf90 it is 0x100000000 -
// 0xf90 = 0xfffff070.
TEST_P(SessionException, NamesMagnitudeAndTwosComplement)
{
    const exception_case& c = GetParam();
    EXPECT_EQ(bruk::make_ssl_exception(c.call, c.code).description(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SessionException,
    ::testing::Values(
        exception_case{"would_block", bruk::xyssl_would_block, "ssl_write",
                       "SSL exception 0xf90/-0xfffff070, caused by 'ssl_write'"},
        exception_case{"receive_failed", bruk::xyssl_receive_failed, "ssl_read",
                       "SSL exception 0xf60/-0xfffff0a0, caused by 'ssl_read'"},
        exception_case{"one", -1, "ssl_handshake", "SSL exception 0x1/-0xffffffff, caused by 'ssl_handshake'"},
        exception_case{"library_code", -0x0A000086, "ssl_handshake",
                       "SSL exception 0xa000086/-0xf5ffff7a, caused by 'ssl_handshake'"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Stands in for the socket. A test puts the peer's bytes into incoming, takes the session's bytes
// from sent, and sets a mode per direction to make the hook stall or fail.
class scripted_io : public bruk::xyssl_io {
public:
    enum mode { pass, would_block, fail };

    int receive_hook(char* data, int length) override
    {
        if (receive_mode == fail)
            return bruk::xyssl_receive_failed;
        // An empty buffer reports would-block and not an end or an error, so the session knows to
        // try again. The would_block mode holds back bytes even if some are waiting.
        if (incoming.empty() || receive_mode == would_block)
            return bruk::xyssl_would_block;
        const int count = std::min<int>(length, static_cast<int>(incoming.size()));
        incoming.copy(data, static_cast<size_t>(count));
        // What did not fit into length stays at the front for the next call.
        incoming.erase(0, static_cast<size_t>(count));
        return count;
    }
    int send_hook(const char* data, int length) override
    {
        if (send_mode == fail)
            return bruk::xyssl_send_failed;
        if (send_mode == would_block)
            return bruk::xyssl_would_block;
        // Takes the whole block at once, so a short send does not occur here.
        sent.append(data, static_cast<size_t>(length));
        return length;
    }

    mode receive_mode = pass;
    mode send_mode = pass;
    std::string incoming;
    std::string sent;
};

const test_cert& server_cert()
{
    static const test_cert cert("server.test");
    return cert;
}

// Drives one client session against a server end in memory. Nothing moves by itself: the session's
// calls fill io.sent and drain io.incoming, and exchange carries bytes between io and the server.
// Members are destroyed in reverse order, so the session goes before the io, server and ctx it
// works with.
struct Session : ::testing::Test {
    bruk::object<bruk::xyssl_ctx> ctx{new bruk::xyssl_ctx};
    scripted_io io;
    server_end server{server_cert()};
    bruk::object<bruk::xyssl> session;

    void SetUp() override
    {
        ctx->set_verify_peer(false);
        ctx->set_bio(&io);
        session = bruk::object<bruk::xyssl>(new bruk::xyssl(ctx, -1, true));
    }
    // ctx was given a bare pointer to io and is destroyed after it, so the pointer is taken back
    // first.
    void TearDown() override { ctx->set_bio(nullptr); }

    // Carries records both ways once; returns the plaintext the server got.
    std::string exchange()
    {
        const std::string plain = server.feed(io.sent);
        // Without this the next round would feed the server the same records again.
        io.sent.clear();
        // Appends, because the session may not have read everything from the round before.
        io.incoming += server.records();
        return plain;
    }

    void handshake()
    {
        // connect returns false while it needs more from the peer. The bound of ten rounds stops a
        // handshake that makes no progress.
        for (int round = 0; round < 10 && !session->connect(); ++round)
            exchange();
        ASSERT_TRUE(server.done());
        // The loop ends without an exchange once connect returns true, so this one moves whatever
        // is left and empties io.sent for the test.
        exchange();
    }
};

TEST_F(Session, ClientHelloWaitsWhileTheSendHookWouldBlock)
{
    io.send_mode = scripted_io::would_block;
    EXPECT_FALSE(session->connect());
    EXPECT_TRUE(io.sent.empty());
    io.send_mode = scripted_io::pass;
    // The hello held back by the hook goes out on the next try. The call still returns false,
    // since the server has not answered.
    EXPECT_FALSE(session->connect());
    ASSERT_FALSE(io.sent.empty());
    EXPECT_EQ(io.sent[0], '\x16');
    handshake();
}

TEST_F(Session, WriteThatWouldBlockOffersTheSameBytesFirstLater)
{
    EXPECT_FALSE(session->connect());
    const netbuf first = netbuf::from_string("abc");
    // Written in the middle of the handshake, so the text cannot go out yet. The session keeps it
    // in write_pending and sets write_retry.
    EXPECT_FALSE(session->write(&first, 2));
    EXPECT_TRUE(session->write_retry);
    EXPECT_EQ(session->write_pending.to_string(), "abc");
    const netbuf second = netbuf::from_string("def");
    EXPECT_FALSE(session->write(&second, 2));
    // New data queues behind the old, which keeps the order of the stream.
    EXPECT_EQ(session->write_pending.to_string(), "abcdef");

    std::string received = exchange();
    // A null buffer adds nothing and pushes out what is pending. No connect follows in this test,
    // so these write calls also carry the handshake to its end.
    for (int round = 0; round < 10 && !session->write(nullptr, 2); ++round)
        received += exchange();
    // The write that returned true left its records in io.sent, and they still have to reach the
    // server.
    received += exchange();
    EXPECT_FALSE(session->write_retry);
    EXPECT_TRUE(session->write_pending.empty());
    EXPECT_EQ(received, "abcdef");
}

TEST_F(Session, ReadGathersEverythingAvailable)
{
    handshake();
    // Old content shows that read empties its output even when it returns false for want of data.
    netbuf out = netbuf::from_string("stale");
    EXPECT_FALSE(session->read(out, 65535));
    EXPECT_TRUE(out.empty());
    server.send("first ");
    server.send("second");
    exchange();
    EXPECT_TRUE(session->read(out, 65535));
    EXPECT_EQ(out.to_string(), "first second");
}

// A burst of records larger than the session takes ahead of the library:
// it is handed over in parts, and one read still gathers all of it, in order.
TEST_F(Session, ReadGathersABurstTakenInPartsWhole)
{
    handshake();
    std::string sent;
    // 256 records of 16384 bytes, the largest plaintext a TLS record may carry, make 4 MiB.
    // Neighbouring records hold different letters, so a lost or swapped one would show.
    for (int record = 0; record < 256; ++record) {
        const std::string piece(16384, static_cast<char>('a' + record % 26));
        server.send(piece);
        sent += piece;
    }
    exchange();
    // Records add headers and checksums to the text, so the bytes in transit must outnumber it.
    // This confirms that the whole burst is waiting before the read.
    ASSERT_GT(io.incoming.size(), sent.size());
    netbuf out;
    // The size argument does not limit the total: this one call returns all 4 MiB.
    EXPECT_TRUE(session->read(out, 16384));
    EXPECT_TRUE(io.incoming.empty());
    EXPECT_EQ(out.size(), static_cast<int>(sent.size()));
    EXPECT_TRUE(out.to_string() == sent);
}

TEST_F(Session, CloseNotifyGoesOutOnceAndClosesTheSession)
{
    handshake();
    EXPECT_TRUE(session->shutdown());
    // The flag is set after an orderly shutdown too. It marks the session as closed, and later
    // calls are refused because of it.
    EXPECT_TRUE(session->failed);
    // handshake left io.sent empty, so these bytes come from shutdown.
    EXPECT_FALSE(io.sent.empty());
    EXPECT_EQ(failure_text([&] { session->shutdown(); }), "SSL object in closed state");
}

TEST_F(Session, PeerCloseNotifyEndsReadingAfterTheDataBeforeIt)
{
    handshake();
    server.send("last");
    server.close_notify();
    exchange();
    netbuf out;
    // The data and the close notification are both waiting. The first read returns the data, and
    // the close surfaces as an exception at the next.
    EXPECT_TRUE(session->read(out, 65535));
    EXPECT_EQ(out.to_string(), "last");
    EXPECT_EQ(failure_text([&] { session->read(out, 65535); }),
              "SSL exception 0x6/-0xfffffffa, caused by 'ssl_read'");
}

struct failure_case {
    const char* name;
    scripted_io::mode receive_mode;
    scripted_io::mode send_mode;
    const char* records;  // null: the server's answer to the ClientHello
    const char* text;
};

// Session already derives from testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class SessionFailure : public Session, public ::testing::WithParamInterface<failure_case> {};

TEST_P(SessionFailure, FailsTheHandshakeAndEveryLaterCall)
{
    const failure_case& c = GetParam();
    // The hello goes out while both hooks still pass. The modes are set afterwards, so the failure
    // strikes the next step of the handshake.
    EXPECT_FALSE(session->connect());
    io.receive_mode = c.receive_mode;
    io.send_mode = c.send_mode;
    if (c.records) {
        io.incoming = c.records;
    } else {
        // For the send case the server's real answer is needed: the client must have something to
        // reply to before its send hook is called again.
        server.feed(io.sent);
        io.incoming = server.records();
    }
    const std::string text = failure_text([&] { session->connect(); });
    // rfind from position 0 tests for a prefix. The garbage case gives only the start of the code,
    // "0xa", and leaves the remaining digits open.
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    EXPECT_NE(text.find(", caused by 'ssl_handshake'"), std::string::npos) << text;
    EXPECT_TRUE(session->failed);
    netbuf out;
    // The first error is reported once. Later calls get the closed-state text instead of the
    // original code.
    EXPECT_EQ(failure_text([&] { session->read(out, 10); }), "SSL object in closed state");
    EXPECT_EQ(failure_text([&] { session->write(nullptr, 10); }), "SSL object in closed state");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SessionFailure,
    ::testing::Values(
        failure_case{"receive_hook", scripted_io::fail, scripted_io::pass, "", "SSL exception 0xf60/-0xfffff0a0"},
        failure_case{"send_hook", scripted_io::pass, scripted_io::fail, nullptr,
                     "SSL exception 0xf70/-0xfffff090"},
        failure_case{"garbage_records", scripted_io::pass, scripted_io::pass, "HTTP/1.1 200 OK\r\n\r\n",
                     "SSL exception 0xa"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Certificate, ParsesPemChainsAndDerAndRefusesTheRest)
{
    const test_cert a("a.test");
    const test_cert b("b.test");
    bruk::xyssl_x509 pem;
    // Two PEM blocks in one text are read as a chain of two certificates.
    EXPECT_EQ(pem.x509parse_crt(a.pem() + b.pem()), 0);
    EXPECT_TRUE(pem.parsed);
    EXPECT_EQ(pem.chain.size(), 2u);

    bruk::xyssl_x509 der;
    EXPECT_EQ(der.x509parse_crt(a.der()), 0);
    EXPECT_EQ(der.chain.size(), 1u);

    // Empty text, plain text, DER cut after 40 bytes, and a good PEM block followed by a broken
    // one. The last shows that parsing is all or nothing: the good certificate is not kept either.
    for (const std::string& bad : {std::string(), std::string("not a certificate"), a.der().substr(0, 40),
                                   a.pem() + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}) {
        // A new object for each input, so that an empty chain is the result of this parse alone.
        bruk::xyssl_x509 refused;
        EXPECT_LT(refused.x509parse_crt(bad), 0);
        EXPECT_FALSE(refused.parsed);
        EXPECT_TRUE(refused.chain.empty());
    }
}

}  // namespace
