// The socket's TLS hook, driven by a scripted filter: records are the plain
// bytes in angle brackets, the handshake is the two bytes "HS", and incoming
// records are only complete once four bytes have arrived.
#include "net/bruk_socket.h"
#include "net/bruk_socket_make.h"
#include "net/bruk_ssl_filter.h"
#include "socket_pair.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using net_test::connected_pair;
using test_support::failure_text;
using net_test::write_all;

// Stands in for the real filter in both directions. It holds a reference to a flag owned by the
// test and sets it on destruction, which shows when the socket lets the filter go.
class scripted_filter : public bruk::SSLFilter {
public:
    explicit scripted_filter(bool& destroyed_flag) : destroyed(destroyed_flag) {}
    ~scripted_filter() override { destroyed = true; }

    netbuf send(const netbuf& plain) override { return netbuf::from_string("<" + plain.to_string() + ">"); }
    netbuf receive(const netbuf& records) override
    {
        // Bytes are kept across calls: "ab" is 2 bytes and yields an empty buffer, meaning no
        // complete record, and a later "cd" makes 4 and releases "abcd".
        pending += records.to_string();
        if (pending.size() < 4)
            return netbuf();
        netbuf plain = netbuf::from_string(pending);
        pending.clear();
        return plain;
    }
    netbuf flush_send() override { return netbuf::from_string("HS"); }
    bool handshake_done() override { return done; }

    bool done = false;

private:
    bool& destroyed;
    std::string pending;
};

struct filtered_pair : connected_pair {
    bool destroyed = false;
    // Kept as a raw pointer so a test can set done after the hook has taken the filter. It dangles
    // once the client is closed, because closing destroys the filter.
    scripted_filter* filter = new scripted_filter(destroyed);

    filtered_pair() { client->tls_filter_hook = std::make_unique<bruk::object<bruk::SSLFilter>>(filter); }

    std::string peer_reads(size_t count)
    {
        std::string got(count, '\0');
        // MSG_WAITALL blocks until count bytes have arrived, so a message delivered in parts is
        // still compared as a whole.
        EXPECT_EQ(::recv(peer, got.data(), count, MSG_WAITALL), static_cast<ssize_t>(count));
        return got;
    }
};

TEST(TlsHook, SendGoesThroughTheFilterAndAnEmptySendFlushesIt)
{
    filtered_pair pair;
    const netbuf data = netbuf::from_string("abc");
    EXPECT_TRUE(pair.client->send(&data, bruk::network_chunk, false));
    EXPECT_EQ(pair.peer_reads(5), "<abc>");
    EXPECT_TRUE(pair.client->send(nullptr, bruk::network_chunk, false));
    EXPECT_EQ(pair.peer_reads(2), "HS");
    // With true as the last argument the bytes skip the filter and arrive as a bare "abc". The
    // exact counts of 5, 2 and 3 would expose stray bytes from an earlier step.
    EXPECT_TRUE(pair.client->send(&data, bruk::network_chunk, true));
    EXPECT_EQ(pair.peer_reads(3), "abc");
}

TEST(TlsHook, NonblockingReceiveWaitsForACompleteRecord)
{
    filtered_pair pair;
    pair.client->set_nonblocking(true);
    write_all(pair.peer, "ab");
    bool readable = false;
    // Waiting first makes sure the two bytes have arrived, so the false below means an incomplete
    // record and not merely a silent peer.
    bruk::wait_for_event(pair.client->fd, &readable, nullptr, nullptr, 5);
    netbuf buffer;
    EXPECT_FALSE(pair.client->receive(buffer, nullptr, bruk::network_chunk, false, -1));
    EXPECT_TRUE(buffer.empty());
    write_all(pair.peer, "cd");
    bruk::wait_for_event(pair.client->fd, &readable, nullptr, nullptr, 5);
    EXPECT_TRUE(pair.client->receive(buffer, nullptr, bruk::network_chunk, false, -1));
    EXPECT_EQ(buffer.to_string(), "abcd");
}

TEST(TlsHook, BlockingReceiveReadsOnUntilARecordIsComplete)
{
    filtered_pair pair;
    write_all(pair.peer, "ab");
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_all(pair.peer, "cd");
    });
    netbuf buffer;
    EXPECT_TRUE(pair.client->receive(2, buffer, nullptr, bruk::network_chunk, false));
    // The thread uses pair by reference, so it must end before pair goes out of scope.
    late.join();
    EXPECT_EQ(buffer.to_string(), "abcd");
}

TEST(TlsHook, BlockingReceiveTimesOutOnAPartialRecord)
{
    filtered_pair pair;
    write_all(pair.peer, "ab");
    netbuf buffer;
    EXPECT_EQ(failure_text([&] { pair.client->receive(buffer, nullptr, bruk::network_chunk, false, 0); }),
              "Receive timed out");
}

// An orderly close yields true with an empty buffer, although 5 bytes were asked for. False is
// what the nonblocking test gets while a record is incomplete.
TEST(TlsHook, EndOfStreamPassesThrough)
{
    filtered_pair pair;
    pair.close_peer();
    netbuf buffer;
    EXPECT_TRUE(pair.client->receive(5, buffer, nullptr, bruk::network_chunk, false));
    EXPECT_TRUE(buffer.empty());
}

TEST(TlsHook, HandshakeStateAndClose)
{
    filtered_pair pair;
    EXPECT_FALSE(pair.client->ssl_handshake_done());
    pair.filter->done = true;
    EXPECT_TRUE(pair.client->ssl_handshake_done());
    pair.client->close();
    EXPECT_TRUE(pair.destroyed);
    // Closing has dropped the filter, so asking for the handshake state now fails instead of
    // returning false.
    EXPECT_EQ(failure_text([&] { pair.client->ssl_handshake_done(); }), ":Error in 'ssl_handshake_done'");
}

}  // namespace
