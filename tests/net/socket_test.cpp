/*
 * Exercises bruk::socket and the functions around it against real loopback connections and pipes:
 * connecting, closing, receiving, queued sending, ioctl commands, waiting for events and the
 * socket factory hook. Most tests take a connected_pair, act on its client through the class and
 * on its peer through plain system calls. Where an outcome depends on timing, the test first
 * brings the kernel into a known state, such as a full accept queue or a reset that has already
 * arrived. The clock and factory hooks are process-wide pointers, so each test that sets one puts
 * it back to null straight after the call it is meant for.
 */
#include "base/bruk_exception.h"
#include "base/bruk_time.h"
#include "net/bruk_procid_packet.h"
#include "net/bruk_socket.h"
#include "net/bruk_socket_make.h"
#include "net_support.h"
#include "socket_pair.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

using net_test::connected_pair;
using net_test::descriptor_nonblocking;
using test_support::failure_text;
using net_test::listener;
using net_test::loopback;
using net_test::write_all;

TEST(Socket, ConnectsOnLoopbackAndStaysBlocking)
{
    connected_pair pair;
    ASSERT_GE(pair.peer, 0);
    EXPECT_EQ(pair.client->get_dst(), tIProcessId(loopback, pair.server.port));
    // Only the address is compared, because the system picks the client's port.
    EXPECT_EQ(pair.client->get_src().ip, loopback);
    // The object's flag and the descriptor's real mode are checked separately, as they must agree
    // after the connect.
    EXPECT_FALSE(pair.client->nonblocking);
    EXPECT_FALSE(descriptor_nonblocking(pair.client->fd));
}

TEST(Socket, ConnectToClosedPortFails)
{
    bruk::socket s(bruk::socket::tcp_socket, tIProcessId(loopback, net_test::closed_port()));
    EXPECT_NE(failure_text([&] { s.connect(5); }).find("connect"), std::string::npos);
    // A failed connect has to leave the socket blocking too, in the flag and in the descriptor.
    EXPECT_FALSE(s.nonblocking);
    EXPECT_FALSE(descriptor_nonblocking(s.fd));
}

// The clock the connect's wait reads: every look moves it 300 ms on, so the
// wait reaches its deadline after a few looks however busy the machine is.
std::atomic<long long> g_stepping_now{0};

// Returns the value after the step, so the looks read 300, 600, 900 and so on. With a deadline of
// 300 + 1000 = 1300, the first look to reach it reads 1500.
long long steppingClock()
{
    return g_stepping_now += 300;
}

TEST(Socket, ConnectTimesOutWhenTheBacklogIsFull)
{
    listener server(0);
    // The accept queue takes one connection; later handshakes are dropped.
    std::vector<std::unique_ptr<bruk::socket>> fillers;
    // Nonblocking connects return without waiting for the handshake. It does not matter which of
    // the four gets the place in the queue.
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(std::make_unique<bruk::socket>(bruk::socket::tcp_socket, tIProcessId(loopback, server.port)));
        fillers.back()->set_nonblocking(true);
        fillers.back()->connect();
    }
    // The queue has to be full before the connect under test starts, or that one could succeed.
    ASSERT_TRUE(net_test::wait_until([&] {
        return std::any_of(fillers.begin(), fillers.end(), [](const std::unique_ptr<bruk::socket>& filler) {
            pollfd entry{filler->fd, POLLOUT, 0};
            // POLLOUT must stand alone, since a failed connect is also reported as writable, but
            // together with an error or hang-up.
            return ::poll(&entry, 1, 0) == 1 && entry.revents == POLLOUT;
        });
    })) << "no connection reached the accept queue";

    bruk::socket s(bruk::socket::tcp_socket, tIProcessId(loopback, server.port));
    g_stepping_now = 0;
    // The hook applies to the whole process. failure_text turns the exception into text, so the
    // line that resets the hook is reached when the connect fails.
    bruk::x_relative_time = &steppingClock;
    const std::string failure = failure_text([&] { s.connect(1); });
    bruk::x_relative_time = nullptr;
    EXPECT_EQ(failure, "Connect attempt timed out");
    // Its first look set the deadline a second later; it gave up only once a
    // look had reached it.
    EXPECT_GE(g_stepping_now.load(), 300 + 1000);
    EXPECT_FALSE(s.nonblocking);
    EXPECT_FALSE(descriptor_nonblocking(s.fd));
}

TEST(Socket, CloseTwiceClosesTheDescriptorOnce)
{
    auto s = std::make_unique<bruk::socket>(bruk::socket::tcp_socket, tIProcessId(loopback, 1));
    const int fd = s->fd;
    s->close();
    EXPECT_FALSE(s->open);
    // The number is free again; a second close must leave its new owner alone.
    const int reused = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(reused, fd);
    s->close();
    s.reset();
    // F_GETFD fails on a closed descriptor, so this shows that neither the second close nor the
    // destructor touched the new owner.
    EXPECT_NE(::fcntl(reused, F_GETFD), -1);
    ::close(reused);
}

TEST(Socket, LiveCountFollowsObjects)
{
    // Compared with a starting value and not with zero, as other sockets may be alive in the
    // process.
    const int before = bruk::live_socket_count();
    {
        bruk::socket a(bruk::socket::tcp_socket, tIProcessId());
        bruk::socket b(bruk::socket::udp_socket, tIProcessId());
        EXPECT_EQ(bruk::live_socket_count(), before + 2);
    }
    EXPECT_EQ(bruk::live_socket_count(), before);
}

TEST(Socket, UnknownTypeFails)
{
    const int before = bruk::live_socket_count();
    EXPECT_EQ(failure_text([] { bruk::socket s(static_cast<bruk::socket::socket_type>(2), tIProcessId()); }),
              ":Error in 'socket_init'");
    // No destructor runs for an object whose constructor throws, so the constructor itself must
    // leave the count balanced.
    EXPECT_EQ(bruk::live_socket_count(), before);
}

TEST(SocketReceive, IdleGivesFalseAndClearsTheBuffer)
{
    connected_pair pair;
    pair.client->set_nonblocking(true);
    netbuf buffer = netbuf::from_string("old");
    // False means that nothing was waiting. The old content is gone even so, which keeps a caller
    // from taking it for new data.
    EXPECT_FALSE(pair.client->receive(buffer, nullptr, bruk::network_chunk, true, -1));
    EXPECT_TRUE(buffer.empty());
}

TEST(SocketReceive, DataIsAppendedBehindWhatTheBufferHolds)
{
    connected_pair pair;
    write_all(pair.peer, "hello");
    netbuf buffer = netbuf::from_string("old:");
    // The form with a leading number waits up to that many seconds for data. Unlike the idle case,
    // it keeps the old content and adds to it.
    EXPECT_TRUE(pair.client->receive(1, buffer, nullptr, bruk::network_chunk, true));
    EXPECT_EQ(buffer.to_string(), "old:hello");
}

TEST(SocketReceive, PeerCloseGivesTrueWithAnEmptyBuffer)
{
    connected_pair pair;
    pair.close_peer();
    netbuf buffer = netbuf::from_string("old");
    // Nothing is waiting, so the read asks for one byte and meets the end.
    EXPECT_TRUE(pair.client->receive(5, buffer, nullptr, bruk::network_chunk, true));
    EXPECT_TRUE(buffer.empty());
}

TEST(SocketReceive, ReadsInPiecesOfAtMostTheChunk)
{
    connected_pair pair;
    const std::string data(200000, 'x');
    // Writes from a second thread, because the peer's blocking send may have to wait until this
    // thread reads.
    std::thread writer([&] { write_all(pair.peer, data); });
    size_t total = 0;
    while (total < data.size()) {
        // A fresh buffer for each turn: receive appends, so a reused one would grow past the chunk
        // size and be counted twice.
        netbuf piece;
        ASSERT_TRUE(pair.client->receive(5, piece, nullptr, bruk::network_chunk, true));
        ASSERT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), bruk::network_chunk);
        total += static_cast<size_t>(piece.size());
    }
    writer.join();
    EXPECT_EQ(total, data.size());
}

TEST(SocketReceive, TimeOutWithoutData)
{
    connected_pair pair;
    netbuf buffer;
    // This form throws when the time runs out, where the form without a waiting time returns
    // false.
    EXPECT_EQ(failure_text([&] { pair.client->receive(0, buffer, nullptr, bruk::network_chunk, true); }),
              "Receive timed out");
}

TEST(SocketSend, NullWithAnEmptyQueueIsDone)
{
    connected_pair pair;
    // Null data means that only queued bytes are to be sent; true says that none are left.
    EXPECT_TRUE(pair.client->send(nullptr, bruk::network_chunk, true));
}

// Closes its descriptor on each way out of the scope, including the early return of a failed
// ASSERT.
struct closing_descriptor {
    int fd;
    ~closing_descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Gives the size the kernel granted, which may differ from the one asked for (Linux doubles it),
// or -1 if it cannot be read.
int socket_buffer(int fd, int which)
{
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(fd, SOL_SOCKET, which, &size, &length) != 0)
        return -1;
    return size;
}

TEST(SocketSend, QueuedBytesGoOutOnLaterSends)
{
    // Small buffers on both ends (set before the connection exists, so the
    // window is made to them), so that a send of some megabytes cannot go
    // out at once whatever the machine's default sizes are.
    listener server;
    const int small = 8 * 1024;
    // Set on the listening socket, since an accepted connection inherits its receive buffer size.
    ASSERT_EQ(::setsockopt(server.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    bruk::socket client(bruk::socket::tcp_socket, tIProcessId(loopback, server.port));
    ASSERT_EQ(::setsockopt(client.fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    client.connect(5);
    const closing_descriptor accepted{server.accept_one()};
    const int peer = accepted.fd;
    ASSERT_GE(peer, 0);
    const int held = socket_buffer(client.fd, SO_SNDBUF) + socket_buffer(peer, SO_RCVBUF);
    std::string data(4 * 1024 * 1024, '\0');
    // Makes sure the data cannot fit: 4 MiB must be more than four times both buffers together, so
    // those may hold less than 1 MiB in total.
    ASSERT_GT(data.size(), size_t(4) * static_cast<size_t>(held)) << "the kernel granted buffers of " << held;
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);

    client.set_nonblocking(true);
    const netbuf whole = netbuf::from_string(data);
    // False says that part of the data did not go out; the rest now waits in send_queue for the
    // calls with null below.
    EXPECT_FALSE(client.send(&whole, bruk::network_chunk, true));
    EXPECT_FALSE(client.send_queue.empty());

    std::string got;
    // Only this thread touches got until the join, so it needs no lock.
    std::thread reader([&] {
        char block[65536];
        while (got.size() < data.size()) {
            const ssize_t n = ::recv(peer, block, sizeof block, 0);
            if (n <= 0)
                return;
            got.append(block, static_cast<size_t>(n));
        }
    });
    bool all = false;
    for (int turn = 0; turn < 100000 && !all; ++turn) {
        bool writable = false;
        // The result is not checked: if the wait runs out, the send below returns false again and
        // the loop goes on.
        bruk::wait_for_event(client.fd, nullptr, &writable, nullptr, 5);
        all = client.send(nullptr, bruk::network_chunk, true);
    }
    reader.join();
    EXPECT_TRUE(all);
    EXPECT_TRUE(got == data);
}

TEST(SocketSend, PeerResetMakesSendFailWithoutSigpipe)
{
    connected_pair pair;
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(pair.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    pair.close_peer();
    // Waits until the reset has arrived; a send made before that could still succeed.
    bool readable = false;
    bruk::wait_for_event(pair.client->fd, &readable, nullptr, nullptr, 5);
    ASSERT_TRUE(readable);

    // With the default action a stray SIGPIPE would end this test program.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    const netbuf data = netbuf::from_string("after reset");
    // Two sends meet two different states: the first picks up the pending reset, the second a
    // connection already known to be dead, for which the system would raise SIGPIPE.
    const std::string first = failure_text([&] { pair.client->send(&data, bruk::network_chunk, true); });
    const std::string second = failure_text([&] { pair.client->send(&data, bruk::network_chunk, true); });
    std::signal(SIGPIPE, previous);
    EXPECT_NE(first.find("from 'send' (called in 'send')"), std::string::npos) << first;
    EXPECT_NE(second.find("from 'send' (called in 'send')"), std::string::npos) << second;
}

TEST(SocketIoctl, Commands)
{
    connected_pair pair;
    auto call = [&](const std::string& command) {
        std::string request;
        bruk_packet<std::string>::push(request, command);
        std::string reply;
        pair.client->ioctl(request, reply);
        return reply;
    };
    std::string reply = call("get_dst");
    tIProcessId endpoint;
    bruk_packet<tIProcessId>::pop(reply, endpoint);
    EXPECT_EQ(endpoint, tIProcessId(loopback, pair.server.port));
    // Popping consumes what it reads, so an empty reply shows that nothing but the endpoint was in
    // it.
    EXPECT_TRUE(reply.empty());

    reply = call("get_src");
    bruk_packet<tIProcessId>::pop(reply, endpoint);
    EXPECT_EQ(endpoint, pair.client->get_src());

    std::string request;
    // The argument goes into the request first and the command name last.
    bruk_packet<int>::push(request, 100000);
    bruk_packet<std::string>::push(request, std::string("set_sndbuf"));
    reply.clear();
    pair.client->ioctl(request, reply);
    EXPECT_TRUE(reply.empty());
    int size = 0;
    socklen_t length = sizeof size;
    ::getsockopt(pair.client->fd, SOL_SOCKET, SO_SNDBUF, &size, &length);
    // At least, not equal, because the kernel may grant more than was asked.
    EXPECT_GE(size, 100000);

    EXPECT_EQ(failure_text([&] { call("get_peer"); }), ":Error in 'ioctl'");
    EXPECT_EQ(failure_text([&] { pair.client->ioctl("", reply); }), bruk::packet_parse_e);
}

// Empty but needed: the default action of SIGUSR1 would end the program, and an ignored signal
// would not interrupt poll.
void on_signal(int) {}

TEST(WaitForEvent, ASignalDoesNotCutTheWaitShort)
{
    struct sigaction action {};
    action.sa_handler = &on_signal;  // no SA_RESTART: poll sees EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);

    const pthread_t waiter = pthread_self();
    std::thread interrupter([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Aimed at the waiting thread itself; a signal sent to the process could be handled by
        // another thread.
        pthread_kill(waiter, SIGUSR1);
    });
    const auto started = std::chrono::steady_clock::now();
    // Starts as true, so that the check below proves that the call cleared it.
    bool readable = true;
    EXPECT_EQ(bruk::wait_for_event(ends[0], &readable, nullptr, nullptr, 1), 0);
    // The signal comes after about 100 ms, so a wait that it cut short would end far below this
    // bound. The 10 ms of slack allow for rounding in the timers.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(990));
    EXPECT_FALSE(readable);
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(WaitForEvent, NegativeTimeOutWaitsUntilReady)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(::write(ends[1], "x", 1), 1);
    });
    bool readable = false;
    bool error = true;
    EXPECT_EQ(bruk::wait_for_event(ends[0], &readable, nullptr, &error, -1), 1);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(error);
    writer.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(WaitForEvent, ReportedConditions)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct expectation {
        int fd;
        bool ask_read, ask_write;
        bool readable, writable, error;
    };
    // A null pointer leaves a condition out of the wait, and a time-out of 0 looks once without
    // blocking.
    const expectation cases[] = {
        {ends[0], true, false, false, false, false},  // empty pipe: time-out
        {ends[1], false, true, false, true, false},  // write end has room
    };
    for (const auto& c : cases) {
        bool readable = false, writable = false, error = false;
        bruk::wait_for_event(c.fd, c.ask_read ? &readable : nullptr, c.ask_write ? &writable : nullptr, &error, 0);
        EXPECT_EQ(readable, c.readable);
        EXPECT_EQ(writable, c.writable);
        EXPECT_EQ(error, c.error);
    }
    ::close(ends[1]);  // the reader now sees a hang-up
    bool readable = false;
    // A hang-up counts as readable even with no data in the pipe, so a caller goes on to read and
    // finds the end.
    EXPECT_EQ(bruk::wait_for_event(ends[0], &readable, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(readable);
    ::close(ends[0]);  // a closed descriptor is an error condition
    // Nothing is opened between the close and this call, so the number still refers to no
    // descriptor.
    bool error = false;
    EXPECT_EQ(bruk::wait_for_event(ends[0], &readable, nullptr, &error, 0), 1);
    EXPECT_TRUE(error);
}

int g_hook_calls = 0;
// Stands in for a host's factory. The test passes null for both functions, so the non-null values
// seen here are the defaults filled in by make_socket.
int recording_factory(int family, int type, int protocol, bruk::socket_open_fn open, bruk::socket_close_fn close)
{
    ++g_hook_calls;
    EXPECT_NE(open, nullptr);
    EXPECT_NE(close, nullptr);
    return open(family, type, protocol);
}

TEST(MakeSocket, HostFactoryGetsTheDefaultOpenerAndCloser)
{
    const int fd = bruk::make_socket(AF_INET, SOCK_STREAM, 0, nullptr, nullptr);
    ASSERT_GE(fd, 0);
    ::close(fd);
    bruk::x_make_socket3 = &recording_factory;
    const int hooked = bruk::make_socket(AF_INET, SOCK_STREAM, 0, nullptr, nullptr);
    // Reset before the checks, so that a failed ASSERT cannot leave the hook set for later tests.
    bruk::x_make_socket3 = nullptr;
    // A count of one also shows that the first make_socket, made without the hook, did not come
    // through the factory.
    EXPECT_EQ(g_hook_calls, 1);
    ASSERT_GE(hooked, 0);
    ::close(hooked);
}

}  // namespace
