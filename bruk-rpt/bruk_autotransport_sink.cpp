/*
 * Carries a transport's events to the callback table an application installs, and password
 * questions to one separate callback. Events run under the global lock that install and destroy
 * also take, so the table cannot be swapped between the null test and the call. Exceptions from
 * callbacks stop here; a refused password leaves as a bruk::exception.
 */
#include "bruk_autotransport_handle.h"

#include "bruk_lock.h"

using bruk::global_lock;

template <typename Fn, typename... Args>
void autotransport_sink::call(Fn callbacks::*which, Args... args)
{
    global_lock guard;
    try {
        if (const Fn fn = installed.*which)
            fn(installed.user, args...);
    } catch (...) {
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
    // The callback runs from this copy because destroy() empties the table first. destroy() takes
    // the global lock again, so that lock must be re-entrant. With broke already set, an install
    // from inside the callback is refused.
    const callbacks taken = installed;
    destroy();
    try {
        if (taken.broken)
            taken.broken(taken.user);
    } catch (...) {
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
        // Held only while the pair is copied, so a long password dialogue does not block clear().
        const std::lock_guard<std::mutex> hold(mutex);
        fn = callback;
        data = user;
    }
    int given = 0;
    try {
        if (fn)
            given = fn(data, retry ? 1 : 0, realm.c_str(), &autotransport_string_return, &user_name,
                       &autotransport_string_return, &password);
    } catch (...) {
        given = 0;
    }
    if (given == 0)
        throw bruk::exception("httpt_password_event");
}

void autotransport_http_password::clear()
{
    const std::lock_guard<std::mutex> hold(mutex);
    callback = nullptr;
    user = nullptr;
}
