/*
 * Runs bruk::rptSocket over real loopback connections and checks what its sink is told. Bytes sent
 * through the transport are read back at the raw peer descriptor, and bytes written there come
 * back through the sink's received call. Sink calls may arrive on the selector thread or inside
 * send on the caller's thread, so the sink guards its bytes with a mutex and counts calls in
 * atomics. Tests use wait_until for events that must come, and a short settle before checking that
 * no further event came.
 */
#include "base/bruk_lock.h"
#include "base/bruk_time.h"
#include "net/bruk_procid_packet.h"
#include "net/bruk_rptsocket.h"
#include "socket_pair.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace {

using test_support::failure_text;
using net_test::listener;
using net_test::loopback;
using net_test::wait_until;

// Records each sink call for the test thread to inspect. Hold the mutex to read bytes; the
// counters can be read without it.
class recording_sink : public rptTransportSink {
public:
    void received(const netbuf& data) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        bytes += data.to_string();
    }
    void broken() override { ++broken_calls; }
    void queue_empty() override
    {
        // The count goes up before on_queue_empty runs, so a test that sees the new count cannot
        // assume that the callback has finished.
        ++queue_empty_calls;
        queue_empty_thread = pthread_self();
        if (on_queue_empty)
            on_queue_empty();
    }

    size_t received_size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }

    std::mutex mutex;
    std::string bytes;
    std::atomic<int> broken_calls{0};
    std::atomic<int> queue_empty_calls{0};
    std::atomic<pthread_t> queue_empty_thread{};
    // Neither atomic nor under the mutex, so it is set under bruk::global_lock while a transport
    // is running.
    std::function<void()> on_queue_empty;
};

// Returns a connected socket or lets the exception from connect out; socat_echo::connect relies on
// that exception to know that it must try again.
bruk::object<bruk::socket> connect_to(uint16_t port)
{
    bruk::object<bruk::socket> s(new bruk::socket(bruk::socket::tcp_socket, tIProcessId(loopback, port)));
    s->connect(5);
    return s;
}

// A started transport over a loopback connection, and the server's end.
struct started_transport {
    listener server;
    // Keeps the recording members reachable behind the sink interface. The sink below is
    // initialised from this pointer, so this member has to stay declared before it.
    recording_sink* events = new recording_sink;
    bruk::object<rptTransportSink> sink{events};
    bruk::object<bruk::rptSocket> transport{new bruk::rptSocket};
    // A test that closes the peer itself must set this back to -1, or the destructor would close
    // the same number again, which may by then belong to another descriptor.
    int peer = -1;

    // Small buffers keep the system from taking a large send whole: left to
    // themselves, loopback buffers may grow to many megabytes.
    explicit started_transport(bool small_buffers = false)
    {
        // The system completes the handshake in the listener's backlog, so a single thread can
        // connect first and accept afterwards.
        bruk::object<bruk::socket> s = connect_to(server.port);
        peer = server.accept_one();
        if (small_buffers) {
            const int size = 64 * 1024;
            EXPECT_EQ(::setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
            EXPECT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
        }
        transport->start(sink, s);
    }
    ~started_transport()
    {
        // Comes before the peer is closed, so that the teardown does not look like a broken
        // connection. Some tests have already disconnected, so a repeated call has to be harmless.
        transport->disconnect();
        if (peer >= 0)
            ::close(peer);
    }
    // Blocks until count bytes have come, or returns fewer at the end of the stream or on an
    // error. An empty result for a count of 1 therefore means that no byte came before the stream
    // ended.
    std::string peer_reads(size_t count) const
    {
        std::string got(count, '\0');
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::recv(peer, got.data() + done, count - done, 0);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        got.resize(done);
        return got;
    }
    void settle() const { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
};

TEST(RptSocket, ASendTheSystemTakesCallsQueueEmptyBeforeItReturns)
{
    started_transport t;
    t.transport->send(netbuf::from_string("hi"));
    // Checked without waiting: the callback has to run inside send, on the sending thread.
    EXPECT_EQ(t.events->queue_empty_calls.load(), 1);
    EXPECT_TRUE(pthread_equal(t.events->queue_empty_thread.load(), pthread_self()));
    EXPECT_EQ(t.peer_reads(2), "hi");
}

TEST(RptSocket, ALargeSendReturnsAtOnceAndQueueEmptyComesOnce)
{
    started_transport t(true);
    // Taken before any traffic, as the baseline for the last check of this test.
    const int64_t started_at = t.transport->last_received();
    // 10 MiB is far more than the two small buffers hold, so most of it has to stay queued in the
    // transport. The fixed seed gives the same bytes on each run.
    std::string data(10 * 1024 * 1024, '\0');
    std::mt19937 generator(7);
    for (char& c : data)
        c = static_cast<char>(generator());
    // Nobody reads yet: a send that waited for the peer would never return.
    t.transport->send(netbuf::from_string(data));
    EXPECT_EQ(t.events->queue_empty_calls.load(), 0);

    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(t.peer_reads(data.size()) == data);
    EXPECT_TRUE(wait_until([&] { return t.events->queue_empty_calls.load() == 1; }));
    t.settle();
    EXPECT_EQ(t.events->queue_empty_calls.load(), 1);
    // Writable events without anything to read leave the receive time alone.
    EXPECT_EQ(t.transport->last_received(), started_at);
}

TEST(RptSocket, DataFromThePeerArrivesInOrder)
{
    started_transport t;
    std::string data;
    // Running numbers make a lost, doubled or swapped piece visible. The text is 588890 bytes
    // long, 488890 digits and 100000 commas, so it is unlikely to arrive in one piece.
    for (int i = 0; i < 100000; ++i)
        data += std::to_string(i) + ",";
    net_test::write_all(t.peer, data);
    EXPECT_TRUE(wait_until([&] { return t.events->received_size() == data.size(); }));
    std::lock_guard<std::mutex> lock(t.events->mutex);
    EXPECT_TRUE(t.events->bytes == data);
}

// Writes from the peer's end without blocking until the system takes no
// more (or `limit` bytes went out); the bytes written.
std::string fill_from_peer(int peer, size_t limit)
{
    const int small = 16 * 1024;
    EXPECT_EQ(::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string written;
    std::string block(64 * 1024, '\0');
    while (written.size() < limit) {
        // Each byte follows from its offset in the whole stream, not in the block, so the pattern
        // continues correctly after a partial send. Offset 20 gives 20 * 13 = 260, which is stored
        // as 4.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((written.size() + i) * 13);
        // With MSG_DONTWAIT a full buffer gives -1 instead of blocking, which ends the loop. The
        // last block may carry the total past the limit by less than one block.
        const ssize_t n = ::send(peer, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            break;
        written.append(block.data(), static_cast<size_t>(n));
    }
    return written;
}

TEST(RptSocket, WhilePausedThePeersSendsWaitAndArriveInOrderAfter)
{
    started_transport t;
    t.transport->pause_receive(true);
    // A cap for the case that the pause does not hold the peer back; reaching it fails the
    // assertion below.
    const size_t limit = 256 * 1024 * 1024;
    const std::string written = fill_from_peer(t.peer, limit);
    ASSERT_LT(written.size(), limit) << "the peer's sends never had to wait";
    EXPECT_EQ(t.events->received_size(), 0u);

    t.transport->pause_receive(false);
    // Waiting for at least the written size lets surplus bytes end the wait too; the comparison
    // then catches them.
    ASSERT_TRUE(wait_until([&] { return t.events->received_size() >= written.size(); }));
    std::lock_guard<std::mutex> lock(t.events->mutex);
    EXPECT_TRUE(t.events->bytes == written);
}

TEST(RptSocket, APeerResetWhilePausedGivesBroken)
{
    started_transport t;
    t.transport->pause_receive(true);
    // Leaves unread data in front of the reset: broken must still come during the pause, and none
    // of that data may be delivered.
    fill_from_peer(t.peer, 1024 * 1024);
    // Lingering switched on with a time of zero makes close send a reset instead of an orderly
    // end.
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(t.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    ::close(t.peer);
    t.peer = -1;
    EXPECT_TRUE(wait_until([&] { return t.events->broken_calls.load() == 1; }));
    EXPECT_EQ(t.events->received_size(), 0u);
}

TEST(RptSocket, PeerCloseGivesExactlyOneBroken)
{
    started_transport t;
    ::close(t.peer);
    t.peer = -1;
    EXPECT_TRUE(wait_until([&] { return t.events->broken_calls.load() == 1; }));
    // Gives a second broken call time to show up before the count is checked again.
    t.settle();
    EXPECT_EQ(t.events->broken_calls.load(), 1);
    EXPECT_EQ(failure_text([&] { t.transport->send(netbuf::from_string("late")); }), ":Error in 'send'");
}

TEST(RptSocket, PeerResetThenSendThrows)
{
    started_transport t;
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(t.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    ::close(t.peer);
    t.peer = -1;
    // Whether the write meets the reset itself or the poller broke the
    // transport first, the send fails.
    EXPECT_NE(failure_text([&] { t.transport->send(netbuf::from_string("after reset")); }), "no exception");
    EXPECT_TRUE(wait_until([&] { return t.events->broken_calls.load() <= 1; }));
    EXPECT_NE(failure_text([&] { t.transport->send(netbuf::from_string("again")); }), "no exception");
    t.settle();
    // Zero is accepted as well as one, because it is not fixed whether a send or the poller
    // notices the reset first.
    EXPECT_LE(t.events->broken_calls.load(), 1);
}

TEST(RptSocket, OwnerDisconnectGivesNoBroken)
{
    started_transport t;
    t.transport->disconnect();
    t.transport->disconnect();
    EXPECT_EQ(t.peer_reads(1), "");  // the peer sees the end of the stream
    t.settle();
    EXPECT_EQ(t.events->broken_calls.load(), 0);
    EXPECT_EQ(failure_text([&] { t.transport->send(netbuf::from_string("late")); }), ":Error in 'send'");
    std::string reply;
    EXPECT_EQ(failure_text([&] { t.transport->ioctl("", reply); }), ":Error in 'get'");
    // Must not throw after a disconnect, unlike send and ioctl above.
    t.transport->no_delay();
}

TEST(RptSocket, DisconnectInsideQueueEmptyEndsAllEvents)
{
    started_transport t;
    bruk::rptSocket* transport = t.transport.get();
    {
        bruk::global_lock hold;  // callbacks read it on the selector thread
        t.events->on_queue_empty = [transport] { transport->disconnect(); };
    }
    // Written only after the callback is in place. The data and the close are both pending for the
    // transport, yet the disconnect made inside queue_empty must keep received and broken from
    // being called.
    net_test::write_all(t.peer, "x");
    ::close(t.peer);
    t.peer = -1;
    EXPECT_TRUE(wait_until([&] { return t.events->queue_empty_calls.load() == 1; }));
    t.settle();
    EXPECT_EQ(t.events->received_size(), 0u);
    EXPECT_EQ(t.events->broken_calls.load(), 0);
}

TEST(RptSocket, ControlCallsReachTheSocket)
{
    started_transport t;
    std::string request;
    bruk_packet<std::string>::push(request, std::string("get_dst"));
    std::string reply;
    t.transport->ioctl(request, reply);
    tIProcessId endpoint;
    bruk_packet<tIProcessId>::pop(reply, endpoint);
    EXPECT_EQ(endpoint, tIProcessId(loopback, t.server.port));
    t.transport->no_delay();
}

// socat echoing every connection through cat, on a loopback port.
class socat_echo {
public:
    socat_echo() : port(net_test::closed_port())
    {
        // Built before the fork, so that the child goes straight to exec without allocating memory
        // while other threads may exist in the parent.
        const std::string listen = "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
        pid = ::fork();
        if (pid == 0) {
            ::execlp("socat", "socat", listen.c_str(), "EXEC:cat", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~socat_echo()
    {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // A copy would signal and wait for the same child a second time.
    socat_echo(const socat_echo&) = delete;
    socat_echo& operator=(const socat_echo&) = delete;

    bruk::object<bruk::socket> connect() const
    {
        // Stays empty while connect_to throws, which happens until socat listens. If no attempt
        // succeeds before wait_until gives up, the caller gets the empty object and has to check
        // for it.
        bruk::object<bruk::socket> s;
        wait_until([&] {
            try {
                s = connect_to(port);
                return true;
            } catch (const bruk::exception&) {
                return false;
            }
        });
        return s;
    }

    uint16_t port;
    pid_t pid = -1;
};

TEST(RptSocket, EchoThroughSocat)
{
    socat_echo echo;
    bruk::object<bruk::socket> s = echo.connect();
    ASSERT_FALSE(s.empty());
    recording_sink* events = new recording_sink;
    bruk::object<rptTransportSink> sink(events);
    bruk::object<bruk::rptSocket> transport(new bruk::rptSocket);
    transport->start(sink, s);

    std::string data(1024 * 1024, '\0');
    std::mt19937 generator(11);
    for (char& c : data)
        c = static_cast<char>(generator());
    // 1048576 bytes go out as ten pieces of 100000 and a last one of 48576, since substr stops at
    // the end of the data.
    for (size_t offset = 0; offset < data.size(); offset += 100000)
        transport->send(netbuf::from_string(data.substr(offset, 100000)));
    EXPECT_TRUE(wait_until([&] { return events->received_size() >= data.size(); }));
    {
        // The inner scope frees the mutex before disconnect, so a sink call still under way cannot
        // be stuck waiting for it.
        std::lock_guard<std::mutex> lock(events->mutex);
        EXPECT_TRUE(events->bytes == data);
    }
    EXPECT_GT(transport->last_received(), 0);
    // Comes before socat is stopped by the destructor of echo, so the end of that process is not
    // seen as a broken connection.
    transport->disconnect();
    EXPECT_EQ(events->broken_calls.load(), 0);
}

}  // namespace
