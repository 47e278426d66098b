// The TLS transport over a scripted lower transport: events to the upper
// sink, forwarding to the lower transport, and what a failing lower send does.
#include "net/bruk_rptxyssl.h"
#include "support/failure_text.h"
#include "tls_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::failure_text;
using tls_test::server_end;
using tls_test::test_cert;

// Drives the TLS transport without a network, between a fake lower transport that stores outgoing
// records and a sink that counts events. The fixture starts the transport, and pump() then carries
// records between it and an in-memory server until both sides are quiet. Tests must pump once to
// complete the handshake before they check later behaviour. Failures are injected through the
// lower transport, and the counters show how often the upper sink and the lower transport were
// told.
class scripted_lower : public rptTransport {
public:
    void send(const netbuf& data) override
    {
        // The throw comes before the append, so a failed send leaves no trace in records.
        if (fail_send)
            throw bruk::exception("lower send");
        records += data.to_string();
    }
    void disconnect() override { ++disconnects; }
    void set_sink(const bruk::object<rptTransportSink>&) override {}
    // It throws so that a test can show the TLS transport keeps this failure from its caller.
    void no_delay() override { throw bruk::exception("no_delay"); }
    int64_t last_received() override { return 1234; }
    void ioctl(const std::string& request, std::string& reply) override { reply = "re:" + request; }
    void pause_receive(bool paused) override { receive_paused = paused; }

    bool fail_send = false;
    bool receive_paused = false;
    std::string records;
    int disconnects = 0;
};

class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override { plain += data.to_string(); }
    void broken() override { ++breaks; }
    void queue_empty() override { ++empties; }

    std::string plain;
    int breaks = 0;
    int empties = 0;
};

const test_cert& identity()
{
    static const test_cert cert("transport.test");
    return cert;
}

struct Transport : ::testing::Test {
    // The raw pointer gives access to the recorded fields, while the object beside it keeps the
    // sink alive; the lower transport is held in the same way.
    recording_sink* sink_ptr = new recording_sink;
    bruk::object<recording_sink> sink{sink_ptr};
    scripted_lower* lower_ptr = new scripted_lower;
    bruk::object<scripted_lower> lower{lower_ptr};
    bruk::object<bruk::xyssl_ctx> ctx{new bruk::xyssl_ctx};
    bruk::object<bruk::rptXYSSL> tls;
    server_end server{identity()};

    void SetUp() override
    {
        // The server presents a throw-away test certificate, so peer verification is off.
        ctx->set_verify_peer(false);
        tls = bruk::object<bruk::rptXYSSL>(new bruk::rptXYSSL(bruk::object<rptTransportSink>(sink), ctx, false));
        // Starting already writes the first handshake records to the lower transport, which gives
        // pump() something to carry.
        tls->start(bruk::object<rptTransport>(lower));
    }
    void TearDown() override { tls->disconnect(); }

    std::string pump()
    {
        std::string server_plain;
        // The bound stops a handshake that never settles from looping forever.
        for (int round = 0; round < 20; ++round) {
            const std::string up = lower_ptr->records;
            // Cleared before received() runs, because that call can append replies that belong to
            // the next round.
            lower_ptr->records.clear();
            server_plain += server.feed(up);
            const std::string down = server.records();
            if (up.empty() && down.empty())
                break;
            tls->received(netbuf::from_string(down));
        }
        return server_plain;
    }
};

TEST_F(Transport, HandshakeThenDataBothWays)
{
    EXPECT_FALSE(lower_ptr->records.empty());
    EXPECT_FALSE(tls->handshake_done());
    // Data sent before the handshake is held back: no queue_empty is reported, and the server gets
    // the text only once pump() has finished the handshake.
    tls->send(netbuf::from_string("early"));
    EXPECT_EQ(sink_ptr->empties, 0);
    EXPECT_EQ(pump(), "early");
    EXPECT_TRUE(tls->handshake_done());

    // Pumping may already have raised the counter, so only the increase caused by the next send is
    // checked.
    const int empties = sink_ptr->empties;
    tls->send(netbuf::from_string("ping"));
    EXPECT_EQ(sink_ptr->empties, empties + 1);
    EXPECT_EQ(pump(), "ping");
    server.send("pong");
    pump();
    EXPECT_EQ(sink_ptr->plain, "pong");
}

TEST_F(Transport, FailingLowerSendClosesTheTransportOnce)
{
    pump();
    lower_ptr->fail_send = true;
    EXPECT_EQ(failure_text([&] { tls->send(netbuf::from_string("x")); }), "flush");
    EXPECT_EQ(sink_ptr->breaks, 1);
    EXPECT_EQ(lower_ptr->disconnects, 1);
    EXPECT_TRUE(tls->handshake_done());
    // A second send still throws, but the sink is not told again: breaks stays at 1.
    EXPECT_EQ(failure_text([&] { tls->send(netbuf::from_string("y")); }), "flush");
    EXPECT_EQ(sink_ptr->breaks, 1);
    EXPECT_EQ(failure_text([&] { tls->set_sink(bruk::object<rptTransportSink>(sink)); }), "set_sink");
    // Data that arrives after the failure is dropped without an exception.
    EXPECT_NO_THROW(tls->received(netbuf::from_string("late")));
}

TEST_F(Transport, LowerBreakingDisconnects)
{
    pump();
    // Called as the lower transport would call it: the break is passed up once and the lower
    // transport is disconnected.
    tls->broken();
    EXPECT_EQ(sink_ptr->breaks, 1);
    EXPECT_EQ(lower_ptr->disconnects, 1);
}

TEST_F(Transport, ControlCallsGoToTheLowerTransportWhileAttached)
{
    EXPECT_NO_THROW(tls->no_delay());
    EXPECT_EQ(tls->last_received(), 1234);
    std::string reply;
    tls->ioctl("get_dst", reply);
    EXPECT_EQ(reply, "re:get_dst");
    tls->pause_receive(true);
    EXPECT_TRUE(lower_ptr->receive_paused);
    tls->pause_receive(false);
    EXPECT_FALSE(lower_ptr->receive_paused);
    EXPECT_EQ(failure_text([&] { tls->set_sink(bruk::object<rptTransportSink>()); }), "set_sink");

    tls->disconnect();
    // Once detached, no_delay() stays silent, while the calls that must return an answer throw.
    EXPECT_NO_THROW(tls->no_delay());
    EXPECT_EQ(failure_text([&] { tls->last_received(); }), ":Error in 'get'");
    EXPECT_EQ(failure_text([&] { tls->ioctl("get_dst", reply); }), ":Error in 'get'");
}

}  // namespace
