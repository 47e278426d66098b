// The autotransport_* functions in this process against the Python peer: the
// handle's settings, calls on a handle that is not connected, one broken
// callback per connection, callbacks that throw, a handle that tries again
// after every attempt failed, failed attempts that leave nothing behind, and
// a delete that waits for the credentials callback.
#include "support/scripted_proxy.h"
#include "base/bruk_lock.h"
#include "live_support.h"
#include "transport/bruk_autotransport_c.h"
#include "transport/bruk_autotransport_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using namespace transport_test;

// The counters are atomic because callbacks may run on another thread while the test polls them.
// The flag is a plain bool and has to be set before connecting.
struct events {
    std::atomic<int> broken{0};
    std::atomic<int> data{0};
    std::atomic<size_t> bytes{0};
    bool throw_from_callbacks = false;
};

void on_data(void* user, int64_t, void* buffer)
{
    auto* seen = static_cast<events*>(user);
    // Both counters are raised before the throw below, so a test can still count the calls whose
    // callback failed.
    seen->bytes += static_cast<size_t>(netbuf(buffer, true).size());
    ++seen->data;
    if (seen->throw_from_callbacks)
        throw std::runtime_error("application fault");
}

void on_broken(void* user)
{
    auto* seen = static_cast<events*>(user);
    ++seen->broken;
    // An int is thrown here, not a std::exception, so a handler for standard exceptions alone
    // would not stop it.
    if (seen->throw_from_callbacks)
        throw 7;
}

// Lets a unique_ptr release the handle through the interface's own delete function, so a test that
// stops at a failed assertion leaves no handle behind.
struct handle_deleter {
    void operator()(autotransport* handle) const { autotransport_delete(handle); }
};
using handle_ptr = std::unique_ptr<autotransport, handle_deleter>;

// Forcing one type keeps the attempt list to a single known entry, so the result of connect
// depends on that attempt alone.
handle_ptr new_handle(const std::string& target, const char* force = "direct")
{
    handle_ptr handle(autotransport_new());
    autotransport_set_force_transport(handle.get(), force);
    autotransport_set_target(handle.get(), target.c_str());
    return handle;
}

// Returns 1 on success and 0 once no attempt is left. Both callbacks receive the events object,
// which therefore has to outlive the connection.
int connect(autotransport* handle, events& seen, long timeout = 5)
{
    return autotransport_connect(handle, timeout, &seen, on_data, on_broken, nullptr, nullptr, nullptr, nullptr);
}

std::string loopback(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

std::map<std::string, std::string> settings_of(autotransport* handle)
{
    // The settings are copied under the lock, and the caller compares the copy without holding it.
    bruk::global_lock guard;
    return handle->state->settings;
}

TEST(Handle, SettersWriteTheSettings)
{
    const handle_ptr handle(autotransport_new());
    autotransport_set_target(handle.get(), "first.example:7615");
    // The second target replaces "connect", while "original" keeps the first one.
    autotransport_set_target(handle.get(), "second.example:7615");
    // The value is a switch: 5 is stored as "1". Switching https on and off again below removes
    // its entry completely and does not store a "0".
    autotransport_set_http(handle.get(), 5);
    autotransport_set_https(handle.get(), 1);
    autotransport_set_https(handle.get(), 0);
    autotransport_set_httpt_port(handle.get(), 7615);
    autotransport_set_force_transport(handle.get(), "direct https-direct");
    EXPECT_EQ(settings_of(handle.get()), (std::map<std::string, std::string>{{"connect", "second.example:7615"},
                                                                             {"force", "direct https-direct"},
                                                                             {"http", "1"},
                                                                             {"httpt_port", "7615"},
                                                                             {"original", "first.example:7615"}}));
}

TEST(Handle, CallsBeforeAConnectionFail)
{
    const handle_ptr handle(autotransport_new());
    const netbuf payload = netbuf::from_string("x");
    // Failure looks different from call to call: send and the connection definition give 0,
    // opening a channel gives -1, and the C++ helper throws.
    EXPECT_EQ(autotransport_send(handle.get(), 2, payload.get_ptr()), 0);
    EXPECT_EQ(autotransport_open_channel(handle.get(), "chat"), -1);
    EXPECT_EQ(autotransport_open_channel_ssl(handle.get(), "chat"), -1);
    const char* text = nullptr;
    int length = -1;
    EXPECT_EQ(autotransport_get_connection_def(handle.get(), &text, &length), 0);
    EXPECT_THROW(std::unique_ptr<bruk::connection_def>(bruk::create_connection_def_from_autotransport(handle.get())),
                 bruk::exception);
    // These two return nothing, so the test only requires that they do no harm on a handle that
    // never connected.
    autotransport_close_channel(handle.get(), 2);
    autotransport_disconnect(handle.get());
}

TEST(Handle, CredentialsProviderAsksTheApplicationUntilCleared)
{
    const handle_ptr handle(autotransport_new());
    autotransport_set_http_password(
        handle.get(),
        [](void*, int retry, const char* realm, autotransport_string_setter set_user, void* user,
           autotransport_string_setter set_password, void* password) {
            // The realm is handed back as the user name, which proves that it reached the
            // callback. The password in turn shows the retry flag.
            set_user(user, realm);
            set_password(password, retry ? "again" : "secret");
            return 1;
        },
        nullptr);
    // This extra reference keeps the provider alive after the handle has let go of it, as a
    // connection in progress might.
    const bruk::object<autotransport_http_password> provider = handle->state->password_provider;
    std::string user;
    std::string password;
    provider->httpt_password_event(true, "proxy realm", user, password);
    EXPECT_EQ(user, "proxy realm");
    EXPECT_EQ(password, "again");
    autotransport_set_http_password(handle.get(), nullptr, nullptr);
    EXPECT_TRUE(handle->state->password_provider.empty());
    // The provider still exists but no longer has an application to ask, so it must fail and not
    // call the callback that was removed.
    EXPECT_THROW(provider->httpt_password_event(false, "proxy realm", user, password), bruk::exception);
}

TEST(Sink, BreakReachesTheApplicationOnce)
{
    events seen;
    const bruk::object<autotransport_sink> sink(new autotransport_sink);
    // Success means the sink was not yet broken, so from here on its events go to the application.
    ASSERT_TRUE(sink->install({&seen, on_data, on_broken, nullptr, nullptr, nullptr, nullptr}));
    sink->broken();
    sink->broken();
    netbuf late = netbuf::from_string("late");
    // Data that arrives after the break must not reach the application, which may already have
    // cleaned up in its broken callback.
    sink->received(2, late);
    EXPECT_EQ(seen.broken, 1);
    EXPECT_EQ(seen.data, 0);
}

TEST(Sink, BreakBeforeTheCallbacksRefusesThem)
{
    events seen;
    const bruk::object<autotransport_sink> sink(new autotransport_sink);
    sink->broken();
    // The break came first, so the caller learns of it from the return value. The callback stays
    // silent; otherwise the application would hear of one break twice.
    EXPECT_FALSE(sink->install({&seen, on_data, on_broken, nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(seen.broken, 0);
}

TEST(Connected, EchoDefinitionAndOneBrokenCallback)
{
    const auto peer = start_peer("Interface Grid");
    events seen;
    const handle_ptr handle = new_handle(loopback(peer->port));
    ASSERT_EQ(connect(handle.get(), seen), 1);
    const int64_t channel = autotransport_open_channel_ssl(handle.get(), "chat");
    // A failed open gives -1, so this guards the send below against using a channel that does not
    // exist.
    ASSERT_GE(channel, 2);
    const netbuf payload = netbuf::from_string("hello through the interface");
    ASSERT_EQ(autotransport_send(handle.get(), channel, payload.get_ptr()), 1);
    // The peer echoes the payload. Bytes are counted, not callbacks, because the echo could arrive
    // in several pieces.
    EXPECT_TRUE(net_test::wait_until([&] { return seen.bytes == static_cast<size_t>(payload.size()); }));
    const std::unique_ptr<bruk::connection_def> def(bruk::create_connection_def_from_autotransport(handle.get()));
    EXPECT_EQ(def->get_grid_id(), "Interface Grid");
    autotransport_disconnect(handle.get());
    // Disconnecting counts as a break for the application, and the callback has already run when
    // the call returns, so no wait is needed.
    EXPECT_EQ(seen.broken, 1);
    EXPECT_EQ(autotransport_open_channel(handle.get(), "chat"), -1);
    autotransport_disconnect(handle.get());
    // The second disconnect finds nothing connected and must not report the break again.
    EXPECT_EQ(seen.broken, 1);
}

TEST(Connected, ThrowingCallbacksDoNotEscape)
{
    const auto peer = start_peer("Throwing Grid");
    events seen;
    // Set before the connection exists, so no callback can read the flag while it is being
    // written.
    seen.throw_from_callbacks = true;
    const handle_ptr handle = new_handle(loopback(peer->port));
    ASSERT_EQ(connect(handle.get(), seen), 1);
    const int64_t channel = autotransport_open_channel_ssl(handle.get(), "chat");
    // Each round waits for its own callback before the next send. The later rounds thus show that
    // the connection still delivers data after a callback has thrown.
    for (int i = 0; i < 3; ++i) {
        const netbuf payload = netbuf::from_string("ping " + std::to_string(i));
        ASSERT_EQ(autotransport_send(handle.get(), channel, payload.get_ptr()), 1);
        EXPECT_TRUE(net_test::wait_until([&] { return seen.data > i; }));
    }
    autotransport_disconnect(handle.get());
    EXPECT_EQ(seen.broken, 1);
}

// The selector lives on after a success, so a second connect goes on with
// the attempts after the one that worked: with one attempt forced there are
// none, and only the connect after that starts a new list.
TEST(Connected, ConnectOnAConnectedHandleReportsTheOldBreakOnce)
{
    const auto peer = start_peer("Reconnect Grid");
    events first;
    // Separate counters tell which connection a break belongs to.
    events second;
    const handle_ptr handle = new_handle(loopback(peer->port));
    ASSERT_EQ(connect(handle.get(), first), 1);
    EXPECT_EQ(connect(handle.get(), second), 0);
    // The old connection is given up even though this connect fails, and its owner is told exactly
    // once.
    EXPECT_EQ(first.broken, 1);
    EXPECT_EQ(connect(handle.get(), second), 1);
    EXPECT_EQ(second.broken, 0);
    EXPECT_EQ(first.broken, 1);
}

TEST(Connected, ExhaustedHandleTriesAgainOnTheNextConnect)
{
    const auto peer = start_peer("Retry Grid");
    // Nothing listens on this port at first, so the only attempt is refused and the list runs out.
    const uint16_t port = net_test::closed_port();
    events seen;
    const handle_ptr handle = new_handle(loopback(port));
    EXPECT_EQ(connect(handle.get(), seen), 0);
    // The relay now opens the same port and forwards to the peer. The handle keeps its target, so
    // success shows that the second connect starts the list afresh.
    const relay appears(port, peer->port, false);
    EXPECT_EQ(connect(handle.get(), seen), 1);
}

TEST(FailedAttempts, LeaveNoDescriptorOrThread)
{
    const auto good = start_peer("Warm Grid");
    const auto faulty = start_peer("Faulty Grid", {"--no-protocol"});
    const uint16_t closed = net_test::closed_port();
    {
        // The first poll thread lives for the whole process: start it first.
        events warm;
        // This handle is deleted at the end of the block, before the baseline is taken, so its
        // connection does not count as a resource in use.
        const handle_ptr handle = new_handle(loopback(good->port));
        ASSERT_EQ(connect(handle.get(), warm), 1);
    }
    struct failing {
        uint16_t port;
        const char* force;
    };
    // Refused, a handshake the server spoils, a tunnel refused, a tunnel
    // whose server spoils the handshake.
    const failing kinds[] = {{closed, "direct"}, {faulty->port, "direct"}, {closed, "httpt-direct"},
                             {faulty->port, "httpt-direct"}};
    // Once the attempts are over both counts must be back where they were.
    const net_test::resource_baseline before;
    events seen;
    // 52 rounds over 4 kinds make 13 of each, so a leak of one descriptor or thread per attempt
    // would stand out clearly.
    for (int i = 0; i < 52; ++i) {
        const failing& kind = kinds[i % 4];
        // A new handle per round is deleted at the end of the round, so whatever is left
        // afterwards was not released with it.
        const handle_ptr handle = new_handle(loopback(kind.port), kind.force);
        autotransport_set_httpt_port(handle.get(), kind.port);
        EXPECT_EQ(connect(handle.get(), seen, 2), 0) << i;
    }
    // Threads may end a little after the handle is gone, so the counts get up to 5000 ms to
    // return.
    EXPECT_TRUE(before.restored(5000)) << before.change();
    // A connection that was never established cannot break: the failure is told only by the result
    // of connect.
    EXPECT_EQ(seen.broken, 0);
}

// The application's data behind the credentials callback.
struct slow_account {
    // The flags are set on the connecting thread and read by the test, so they are atomic.
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    std::string user = "ann";
};

// Takes its time, as a person typing does, then reads the application's data.
int slow_password(void* user, int, const char*, autotransport_string_setter set_user, void* user_destination,
                  autotransport_string_setter set_password, void* password_destination)
{
    auto* account = static_cast<slow_account*>(user);
    account->entered = true;
    // The pause leaves the test time to start the delete while the callback is still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // This read after the pause is the one that would touch freed memory if the delete returned
    // too early.
    set_user(user_destination, account->user.c_str());
    set_password(password_destination, "pw");
    // Set after the last use of the application's data, so seeing it means the data may be freed.
    account->left = true;
    return 1;
}

// The application frees its data as soon as the delete returns: the callback
// must be over by then (a use after it is an address-sanitizer failure).
TEST(Delete, WaitsForTheCredentialsCallback)
{
    // The 407 answer with a Basic challenge makes the tunnel attempt ask for credentials, which is
    // what starts the callback.
    auth_test::scripted_proxy server(
        {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"});
    const std::string target = "127.0.0.1:" + std::to_string(server.port());
    auto account = std::make_unique<slow_account>();
    // A raw handle, because the test itself decides when the delete happens and must not run a
    // second one at the end of the scope.
    autotransport* handle = autotransport_new();
    autotransport_set_force_transport(handle, "httpt-direct");
    autotransport_set_target(handle, target.c_str());
    autotransport_set_httpt_port(handle, server.port());
    autotransport_set_http_password(handle, slow_password, account.get());
    events seen;
    std::thread connecting([&] { connect(handle, seen, 2); });
    // Not an assertion: returning from here would destroy a thread that was not joined, and that
    // ends the whole process.
    EXPECT_TRUE(net_test::wait_until([&] { return account->entered.load(); }));
    autotransport_delete(handle);
    EXPECT_TRUE(account->left);
    // Freed at once after the delete, as an application would do, while the connecting thread may
    // still be on its way out of connect.
    account.reset();
    // Joined only now, because joining before the delete would let the callback finish first and
    // leave the delete nothing to wait for.
    connecting.join();
}

}  // namespace
