/*
 * Runs the socket poller and async_send on real sockets and threads. Where only the load matters,
 * the tests fill the poller with sockets that never become readable; where dispatch matters, they
 * use connected pairs holding an unread byte, which stay readable turn after turn. Sinks count
 * their calls on the poller's threads while the test thread waits for the counts. Steps that the
 * poller must see as one, such as swapping the socket behind a number, are done under the global
 * lock.
 */
#include "base/bruk_errlog.h"
#include "base/bruk_lock.h"
#include "base/bruk_semaphore.h"
#include "net/bruk_poller.h"
#include "net/bruk_socket.h"
#include "socket_pair.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test_support::failure_text;
using net_test::thread_count;
using net_test::wait_until;

// Counts its calls and then runs an optional action. It does not read the socket, so a readable
// one is reported again on the next turn. The counter is atomic because a poll thread raises it
// while the test thread reads it.
class counting_sink : public rptModuleSink {
public:
    explicit counting_sink(std::function<void(int)> on_event = {}) : action(std::move(on_event)) {}
    void event(int fd) override
    {
        // Counted before the action runs, so a call whose action throws is counted too.
        ++events;
        if (action)
            action(fd);
    }

    std::atomic<int> events{0};

private:
    std::function<void(int)> action;
};

// Idle sockets: unconnected UDP sockets never become readable.
struct idle_sockets {
    // Owns the sockets through pointers, so those handed to the poller stay valid as the vector
    // grows. A socket taken out of the poller stays open here, which keeps its number from being
    // reused during the test. Declare this before the poller so that it outlives it.
    std::vector<std::unique_ptr<bruk::socket>> all;
    bruk::object<rptModuleSink> sink{new counting_sink};

    bruk::socket* make()
    {
        all.push_back(std::make_unique<bruk::socket>(bruk::socket::udp_socket, tIProcessId()));
        return all.back().get();
    }
    // Makes and registers count sockets; returns their descriptors.
    std::vector<int> add(rptModule& poller, int count)
    {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            bruk::socket* s = make();
            poller.add(s, sink, rptModule::event_read);
            fds.push_back(s->fd);
        }
        return fds;
    }
};

// Keeps the order of loads(), and the equal-load test relies on that order when it expects {11,
// 10}.
std::vector<int> socket_counts(const rptModule& poller)
{
    std::vector<int> counts;
    for (const auto& load : poller.loads())
        counts.push_back(load.sockets);
    return counts;
}

TEST(Selectors, The301stSocketStartsASecondThreadThatEndsWhenEmptied)
{
    // Some tools start a helper thread along with the first thread a process
    // makes; let that happen before counting.
    std::thread([] {}).join();
    const int base = thread_count();
    idle_sockets sockets;
    {
        rptModule poller;
        // 300 sockets fill one selector, so one thread is added to the base count. The next socket
        // no longer fits and brings a second selector with its own thread.
        const std::vector<int> first = sockets.add(poller, 300);
        EXPECT_TRUE(wait_until([&] { return thread_count() == base + 1; }));
        ASSERT_EQ(poller.loads().size(), 1u);
        EXPECT_TRUE(poller.loads()[0].primary);

        const std::vector<int> extra = sockets.add(poller, 1);
        EXPECT_TRUE(wait_until([&] { return thread_count() == base + 2; }));
        EXPECT_EQ(socket_counts(poller).size(), 2u);

        // The second selector held just this socket, so it disappears together with its thread,
        // and the 300 in the first stay where they are.
        poller.remove(extra[0]);
        EXPECT_TRUE(wait_until([&] { return thread_count() == base + 1; }));
        EXPECT_EQ(socket_counts(poller), std::vector<int>{300});

        // The primary outlives its last socket.
        for (int fd : first)
            poller.remove(fd);
        EXPECT_EQ(socket_counts(poller), std::vector<int>{0});
        EXPECT_EQ(thread_count(), base + 1);
    }
    // The primary's thread ends only with the poller itself, even though it had no sockets left.
    EXPECT_TRUE(wait_until([&] { return thread_count() == base; }));
}

TEST(Selectors, OnEqualLoadTheLowerAddressTakesTheSocket)
{
    idle_sockets sockets;
    rptModule poller;
    const std::vector<int> primary_fds = sockets.add(poller, 300);
    sockets.add(poller, 10);  // a second selector, filled to 10
    // Leaves 300 - 290 = 10 sockets in the primary, level with the second selector, so the load no
    // longer decides where the next socket goes.
    for (size_t i = 0; i < 290; ++i)
        poller.remove(primary_fds[i]);
    ASSERT_EQ(socket_counts(poller), (std::vector<int>{10, 10}));
    sockets.add(poller, 1);
    EXPECT_EQ(socket_counts(poller), (std::vector<int>{11, 10}));
}

// The log callback is a plain function pointer and cannot carry state, so the lines are kept in
// globals. The mutex is there because other threads may log while it is set.
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;
void keep_line(const char* line)
{
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    g_lines.emplace_back(line);
}

TEST(Selectors, TheNineHundredthRemovalPacks)
{
    idle_sockets sockets;
    rptModule poller;
    sockets.add(poller, 300);
    const std::vector<int> second = sockets.add(poller, 300);
    const std::vector<int> third = sockets.add(poller, 300);
    // Leaves 5 sockets in the second selector and, after the next loop, 3 in the third: 295 + 297
    // = 592 removals.
    for (int i = 0; i < 295; ++i)
        poller.remove(second[static_cast<size_t>(i)]);
    for (int i = 0; i < 297; ++i)
        poller.remove(third[static_cast<size_t>(i)]);
    // 592 removals so far; churn one socket up to the 899th.
    for (int i = 592; i < 899; ++i)
        poller.remove(sockets.add(poller, 1)[0]);
    ASSERT_EQ(poller.loads().size(), 3u);
    int primary_count = 0;
    std::vector<int> others;
    for (const auto& load : poller.loads()) {
        if (load.primary)
            primary_count = load.sockets;
        else
            others.push_back(load.sockets);
    }
    ASSERT_EQ(primary_count, 300);
    ASSERT_EQ(others.size(), 2u);

    bruk::errlog::set_logline_callback(&keep_line);
    // The 900th removal. The callback is set around this call alone, so the packing has to log its
    // line before remove returns.
    poller.remove(sockets.add(poller, 1)[0]);
    bruk::errlog::set_logline_callback(nullptr);

    std::vector<int> after;
    // The primary's load is made negative so that it can be told apart after sorting. The 3
    // sockets of the smallest selector join the 5 of the other, giving 8, while the primary keeps
    // its 300.
    for (const auto& load : poller.loads())
        after.push_back(load.primary ? -load.sockets : load.sockets);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<int>{-300, 8}));
    std::lock_guard<std::mutex> lock(g_lines_mutex);
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(),
                        "socket poller: *** status: compacted 3 sockets, removed 1 selectors"),
              g_lines.end());
}

TEST(Dispatch, ADescriptorRemovedEarlierInTheTurnIsNotServed)
{
    net_test::connected_pair a;
    net_test::connected_pair b;
    net_test::write_all(a.peer, "x");
    net_test::write_all(b.peer, "x");
    rptModule poller;
    std::atomic<int> served{0};
    // Whichever sink is served first takes both sockets out. If the other were served as well, its
    // removals would throw; the catch swallows that so the count can reach 2 and fail the test.
    auto remove_both = [&](int) {
        ++served;
        for (int fd : {a.client->fd, b.client->fd}) {
            try {
                poller.remove(fd);
            } catch (const bruk::exception&) {
            }
        }
    };
    {
        // Both are in the poll table of the same turn.
        bruk::global_lock hold;
        poller.add(a.client.get(), bruk::object<rptModuleSink>(new counting_sink(remove_both)), rptModule::event_read);
        poller.add(b.client.get(), bruk::object<rptModuleSink>(new counting_sink(remove_both)), rptModule::event_read);
    }
    EXPECT_TRUE(wait_until([&] { return served.load() > 0; }));
    // Gives a wrong second call time to happen before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(served.load(), 1);
}

TEST(Dispatch, ANumberReusedDuringATurnGetsNoneOfTheOldSocketsReadiness)
{
    // The sockets stay readable, so the selector turns without pause and the
    // lock below often catches it between its poll and the dispatch.
    net_test::connected_pair busy;
    net_test::write_all(busy.peer, "x");
    rptModule poller;
    bruk::object<counting_sink> turns(new counting_sink);
    poller.add(busy.client.get(), turns, rptModule::event_read);

    for (int round = 0; round < 20; ++round) {
        net_test::connected_pair old;
        net_test::write_all(old.peer, "x");
        bruk::object<counting_sink> old_sink(new counting_sink);
        poller.add(old.client.get(), old_sink, rptModule::event_read);
        // Once the old sink has been served, its number is known to be in the selector's poll
        // table, ready to be mistaken for the new socket.
        ASSERT_TRUE(wait_until([&] { return old_sink->events.load() > 0; }));

        std::unique_ptr<bruk::socket> idle;
        bruk::object<counting_sink> idle_sink(new counting_sink);
        {
            // Held across the removal, the close and the new registration, so no dispatch can run
            // while the number changes hands.
            bruk::global_lock hold;
            const int number = old.client->fd;
            poller.remove(number);
            old.client.reset();
            // An unconnected UDP socket never becomes readable; it takes the
            // closed socket's number.
            idle = std::make_unique<bruk::socket>(bruk::socket::udp_socket, tIProcessId());
            // The system normally hands out the lowest free number, but another may come back.
            // Then dup2 puts the UDP socket on the old number, the spare descriptor is closed and
            // the object is told its new one.
            if (idle->fd != number) {
                ASSERT_EQ(::dup2(idle->fd, number), number);
                ::close(idle->fd);
                idle->fd = number;
            }
            poller.add(idle.get(), idle_sink, rptModule::event_read);
        }
        const int seen = turns->events.load();
        // The first further call may still belong to a poll made before the swap. A second one
        // means that turn is over, so any stale readiness would have reached the idle sink by now.
        ASSERT_TRUE(wait_until([&] { return turns->events.load() >= seen + 2; }));
        EXPECT_EQ(idle_sink->events.load(), 0) << "round " << round;
        // The idle socket dies at the end of the round while the poller lives on, so it has to be
        // taken out first.
        poller.remove(idle->fd);
    }
    poller.remove(busy.client->fd);
}

TEST(Dispatch, AThrowingSinkStaysRegistered)
{
    net_test::connected_pair pair;
    net_test::write_all(pair.peer, "x");
    rptModule poller;
    bruk::object<counting_sink> sink(new counting_sink([](int) { throw bruk::exception("sink failed"); }));
    poller.add(pair.client.get(), sink, rptModule::event_read);
    // The second call can only come if the first exception neither ended the thread nor dropped
    // the socket.
    EXPECT_TRUE(wait_until([&] { return sink->events.load() >= 2; }));
    EXPECT_EQ(poller.interest(pair.client->fd), 4);
    poller.remove(pair.client->fd);
}

TEST(Registration, UnknownAndDuplicateDescriptorsFail)
{
    idle_sockets sockets;
    rptModule poller;
    bruk::socket* s = sockets.make();
    poller.add(s, sockets.sink, rptModule::event_read);
    EXPECT_EQ(failure_text([&] { poller.add(s, sockets.sink, rptModule::event_write); }), ":Error in 'add'");
    // Still 4, read interest: the refused add must not have switched it to the write interest it
    // asked for.
    EXPECT_EQ(poller.interest(s->fd), 4);
    EXPECT_EQ(failure_text([&] { poller.remove(s->fd + 1000); }), ":Error in 'remove'");
    EXPECT_EQ(failure_text([&] { poller.change(s->fd + 1000, rptModule::event_read); }), ":Error in 'change'");
}

TEST(Registration, InterestKinds)
{
    idle_sockets sockets;
    rptModule poller;
    bruk::socket* s = sockets.make();
    poller.add(s, sockets.sink, rptModule::event_read);
    // Pairs of the kind asked for and the interest reported: 4 is read, 2 is write, 6 both. The
    // bare numbers 1 and 7 end up as read. The 1 follows event_none, so its 4 cannot be left over
    // from the case before.
    const std::pair<int, int> cases[] = {{rptModule::event_write, 2},
                                         {rptModule::event_read_write, 6},
                                         {rptModule::event_read, 4},
                                         {rptModule::event_none, 0},
                                         {1, 4},
                                         {7, 4}};
    for (const auto& [kind, flags] : cases) {
        poller.change(s->fd, static_cast<rptModule::event_type>(kind));
        EXPECT_EQ(poller.interest(s->fd), flags) << kind;
    }
}

TEST(AsyncSend, InterestFollowsTheQueue)
{
    net_test::listener server;
    bruk::object<bruk::socket> s(new bruk::socket(bruk::socket::tcp_socket, tIProcessId(net_test::loopback, server.port)));
    // The connection completes against the listen backlog, so one thread can connect first and
    // accept afterwards.
    s->connect(5);
    const int peer = server.accept_one();
    // Small buffers, so that the system cannot take the large write whole.
    const int size = 64 * 1024;
    ASSERT_EQ(::setsockopt(s->fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
    s->set_nonblocking(true);
    rptModule poller;
    poller.add(s.get(), bruk::object<rptModuleSink>(new counting_sink), rptModule::event_read_write);

    // With nothing to send and nothing queued it reports true and drops the write interest that
    // the socket was registered with, from 6 to 4.
    EXPECT_TRUE(bruk::async_send(s, nullptr, &poller));
    EXPECT_EQ(poller.interest(s->fd), 4);

    const netbuf big = netbuf::from_string(std::string(8 * 1024 * 1024, 'q'));
    // 8 MiB cannot fit in the small buffers, and the peer never reads, so a rest stays queued for
    // the remainder of the test. The result is false and write interest comes back.
    EXPECT_FALSE(bruk::async_send(s, &big, &poller));
    EXPECT_EQ(poller.interest(s->fd), 6);
    // A socket that is not read waits for writability alone.
    EXPECT_FALSE(bruk::async_send(s, nullptr, &poller, false));
    EXPECT_EQ(poller.interest(s->fd), 2);
    poller.remove(s->fd);
    ::close(peer);
}

// Stores the thread before posting, so the test reads the value only after it has been written.
void record_thread(void* data)
{
    auto* seen = static_cast<std::pair<pthread_t, bruk::semaphore*>*>(data);
    seen->first = pthread_self();
    seen->second->post();
}

TEST(Executor, QueuedTasksRunOnThePrimaryThread)
{
    rptModule poller;
    bruk::semaphore done(1, 0);
    // Starts with the test's own thread, so the final check fails if the task did not replace it.
    // The pair lives on the stack, which is why the second function given to the runnable frees
    // nothing.
    std::pair<pthread_t, bruk::semaphore*> seen{pthread_self(), &done};
    poller.execute(bruk::runnable{&record_thread, [](void*) {}, &seen});
    ASSERT_TRUE(done.wait_ms(5000));
    EXPECT_FALSE(pthread_equal(seen.first, pthread_self()));
}

}  // namespace
