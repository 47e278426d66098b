/*
 * Hands transport events to the functions an application has installed, and asks the application
 * for proxy credentials. Events run under the global lock, so another thread cannot swap the
 * installed set while one of its functions runs. The credentials callback runs with the mutex
 * released, and its thread is listed in calling instead. To retire that callback, clear comes
 * first so that no new call picks it up, then wait_idle lets the running ones finish.
 */
#include "transport/bruk_autotransport_handle.h"

#include "base/bruk_lock.h"

#include <algorithm>

using bruk::global_lock;

template <typename Fn, typename... Args>
void autotransport_sink::call(Fn callbacks::*which, Args... args)
{
    global_lock guard;
    try {
        if (const Fn fn = installed.*which)
            fn(installed.user, args...);
    } catch (...) {
        // The application's callback: what it throws must not reach the multiplexer.
    }
}

void autotransport_sink::queue_empty()
{
    call(&callbacks::queue_empty);
}

void autotransport_sink::broken()
{
    global_lock guard;
    broke = true;
    // Copied before destroy empties the set, because the broken callback is still needed once. As
    // broke is already set, an install from inside that callback returns false.
    const callbacks taken = installed;
    destroy();
    try {
        if (taken.broken)
            taken.broken(taken.user);
    } catch (...) {
        // The application's callback: what it throws must not reach the multiplexer.
    }
}

void autotransport_sink::received(long long channel, netbuf& data)
{
    call(&callbacks::data, channel, data.get_ptr());
}

void autotransport_sink::channel_error(long long channel, std::string text)
{
    call(&callbacks::channel_error, channel, text.c_str());
}

void autotransport_sink::channel_closed(long long channel)
{
    call(&callbacks::channel_closed, channel);
}

void autotransport_sink::pong(const netbuf& data)
{
    call(&callbacks::pong, data.get_ptr());
}

void autotransport_sink::incoming(int64_t bytes)
{
    call(&callbacks::incoming, bytes);
}

bool autotransport_sink::install(const callbacks& given)
{
    global_lock guard;
    if (broke)
        return false;
    installed = given;
    return true;
}

void autotransport_sink::destroy()
{
    global_lock guard;
    installed = callbacks{};
}

void autotransport_http_password::httpt_password_event(bool retry, const std::string& realm, std::string& user_name,
                                                       std::string& password)
{
    autotransport_password_fn fn = nullptr;
    void* data = nullptr;
    {
        const std::lock_guard<std::mutex> hold(mutex);
        fn = callback;
        data = user;
        // Listed under the same lock as the copy: after clear, wait_idle either sees this call or
        // the call has found no callback.
        if (fn)
            calling.push_back(std::this_thread::get_id());
    }
    if (!fn)
        throw bruk::exception("httpt_password_event");
    int given = 0;
    try {
        given = fn(data, retry ? 1 : 0, realm.c_str(), &autotransport_string_return, &user_name,
                   &autotransport_string_return, &password);
    } catch (...) {
        // The application's callback: what it throws counts as a refusal.
        given = 0;
    }
    {
        const std::lock_guard<std::mutex> hold(mutex);
        // Erases a single entry, so a thread that is inside the callback twice stays listed for
        // its outer call.
        calling.erase(std::find(calling.begin(), calling.end(), std::this_thread::get_id()));
    }
    idle.notify_all();
    if (given == 0)
        throw bruk::exception("httpt_password_event");
}

void autotransport_http_password::clear()
{
    const std::lock_guard<std::mutex> hold(mutex);
    callback = nullptr;
    user = nullptr;
}

void autotransport_http_password::wait_idle()
{
    // The caller's own entries do not count, otherwise a wait from inside the callback would never
    // end. With threads A and B listed, A waits until B's entry is gone; an empty list returns at
    // once.
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex);
    // Unbounded on purpose: the callback may be a person typing a password,
    // and the application frees what its pointer names once this returns.
    idle.wait(hold, [&] { return std::all_of(calling.begin(), calling.end(), [&](auto id) { return id == self; }); });
}
