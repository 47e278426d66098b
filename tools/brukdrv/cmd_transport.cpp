// at-list KEY=VALUE...: the attempt list the transport selector builds from a
// settings map, as its "test" key reports it.
// connect TARGET [--force TYPES] [--httpt-port P] [--open NAME[:tls]]...
//         [--echo N] [--timeout S]: one connection through the autotransport_*
// functions, one line per event on standard output.
#include "driver.h"

#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_netbuf.h"
#include "transport/bruk_autotransport.h"
#include "transport/bruk_autotransport_c.h"
#include "transport/bruk_autotransport_handle.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <random>

namespace brukdrv {

namespace {

// Called through the report hook that cmd_at_list registers; that command passes no user pointer,
// so the first parameter is ignored.
void print_attempt(void*, const std::string& description)
{
    std::cout << description << '\n';
}

// Largest random message in bytes, inclusive; the smallest is 1, so an echo message is never
// empty.
constexpr int max_echo_message = 1024 * 1024;
// How long the echo of everything sent on the channels may take.
constexpr auto echo_limit = std::chrono::seconds(60);

// The defaults stand for options not given: an empty force and a negative port keep cmd_connect
// from calling the matching setter.
struct connect_options {
    std::string target;
    std::string force;
    int httpt_port = -1;
    // Channel name and whether it is opened with TLS, in command-line order.
    std::vector<std::pair<std::string, bool>> channels;
    int echo = 0;
    // A negative value goes to autotransport_connect as it is; run_connected replaces it with
    // default_timeout for its own wait.
    long timeout = -1;
};

// Moves the caller's i onto the value, so the ++i of the loop in parse_connect then steps past it.
// The next word is taken whatever it looks like, even if it starts with "--". The result refers
// into args and lives as long as args does.
const std::string& value_argument(const args_t& args, size_t& i, const char* what)
{
    if (i + 1 >= args.size())
        throw usage_error(std::string(what) + " needs a value");
    return args[++i];
}

// Both exceptions of std::stoi, for text without a number and for one outside int, become a usage
// error, so a bad number exits like any other wrong call.
int number_argument(const args_t& args, size_t& i, const char* what)
{
    const std::string& text = value_argument(args, i, what);
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        throw usage_error(std::string(what) + " needs a number");
    }
}

connect_options parse_connect(const args_t& args)
{
    if (args.empty())
        throw usage_error("connect needs a TARGET");
    connect_options options;
    options.target = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--force") {
            options.force = value_argument(args, i, "--force");
        } else if (word == "--httpt-port") {
            options.httpt_port = number_argument(args, i, "--httpt-port");
        } else if (word == "--open") {
            const std::string name = value_argument(args, i, "--open");
            // "chat:tls" has 8 characters and ends in ":tls", so it opens "chat" with TLS. The
            // length must exceed 4, so a bare ":tls" stays a plain channel name instead of
            // becoming an empty one.
            const bool tls = name.size() > 4 && name.compare(name.size() - 4, 4, ":tls") == 0;
            options.channels.emplace_back(tls ? name.substr(0, name.size() - 4) : name, tls);
        } else if (word == "--echo") {
            options.echo = number_argument(args, i, "--echo");
        } else if (word == "--timeout") {
            options.timeout = number_argument(args, i, "--timeout");
        } else {
            throw usage_error("unexpected argument " + word);
        }
    }
    if (options.echo < 0)
        throw usage_error("--echo needs a count of 0 or more");
    return options;
}

// What the callbacks saw; they run on the transport's threads.
struct event_log {
    // Guards broken and received, and keeps output lines from different threads from mixing.
    std::mutex mutex;
    std::condition_variable changed;
    // Set before the connection starts, because on_data may run as soon as it is up.
    bool echo_mode = false;
    bool broken = false;
    // Bytes collected per channel in echo mode, joined without message borders.
    std::map<int64_t, std::string> received;

    // Takes the mutex itself, and std::mutex is not recursive: a caller that already holds it
    // would deadlock.
    void print(const std::string& line)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        std::cout << line << '\n' << std::flush;
    }
};

// In echo mode the bytes are only stored and the waiter in run_echo is woken; otherwise they are
// printed in hex, which keeps each event on one line.
void on_data(void* user, int64_t channel, void* buffer)
{
    auto* log = static_cast<event_log*>(user);
    const netbuf data(buffer, true);
    const std::lock_guard<std::mutex> hold(log->mutex);
    if (log->echo_mode) {
        log->received[channel] += data.to_string();
        log->changed.notify_all();
        return;
    }
    std::cout << "data " << channel << ' ' << to_hex(data.to_string()) << '\n' << std::flush;
}

void on_broken(void* user)
{
    auto* log = static_cast<event_log*>(user);
    // Printed before the lock below is taken, since print locks the same mutex.
    log->print("broken");
    const std::lock_guard<std::mutex> hold(log->mutex);
    log->broken = true;
    log->changed.notify_all();
}

void on_queue_empty(void*) {}

void on_channel_closed(void* user, int64_t channel)
{
    static_cast<event_log*>(user)->print("channel-closed " + std::to_string(channel));
}

void on_channel_error(void* user, int64_t channel, const char* text)
{
    static_cast<event_log*>(user)->print("channel-error " + std::to_string(channel) + ' ' + (text ? text : ""));
}

void on_pong(void*, void*) {}

// The type of the attempt that connected: the interface itself does not
// tell the application, but the handle keeps it as its last success.
std::string connected_type(autotransport* handle)
{
    // Held while the handle's state is read and unpacked.
    bruk::global_lock guard;
    return bruk::AutoTransport::cmd::unpack(handle->state->last_success).type;
}

// Sends `count` messages of random sizes on every channel and waits until
// each channel has echoed exactly what it was sent.
bool run_echo(autotransport* handle, event_log& log, const std::vector<int64_t>& channels, int count)
{
    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> size(1, max_echo_message);
    std::uniform_int_distribution<int> byte(0, 255);
    std::map<int64_t, std::string> expected;
    for (const int64_t channel : channels) {
        // The log's mutex is not held while sending, so on_data can store echoes that arrive
        // before the last message is out.
        for (int i = 0; i < count; ++i) {
            std::string message(static_cast<size_t>(size(generator)), '\0');
            for (char& c : message)
                c = static_cast<char>(byte(generator));
            // Only the concatenation is kept: the echo may come back in pieces of other sizes, and
            // just the byte sequence per channel has to match.
            expected[channel] += message;
            const netbuf buffer = netbuf::from_string(message);
            if (!autotransport_send(handle, channel, buffer.get_ptr())) {
                std::cerr << "send on channel " << channel << " failed\n";
                return false;
            }
        }
    }
    std::unique_lock<std::mutex> hold(log.mutex);
    // Sizes are compared here because this runs at each wake-up; the contents are compared once,
    // afterwards. A broken connection also ends the wait, since no more data is to be expected,
    // and leaves the verdict to that comparison: if every byte had arrived before the break, the
    // echo still passes.
    const bool complete = log.changed.wait_for(hold, echo_limit, [&] {
        if (log.broken)
            return true;
        for (const auto& [channel, bytes] : expected) {
            if (log.received[channel].size() < bytes.size())
                return false;
        }
        return true;
    });
    // The mutex is still held after the wait, so received cannot change during the comparison. A
    // channel that got nothing gets an empty entry from operator[] and is reported as 0 bytes.
    for (const auto& [channel, bytes] : expected) {
        if (!complete || log.received[channel] != bytes) {
            std::cerr << "echo on channel " << channel << " differs: " << log.received[channel].size() << " of "
                      << bytes.size() << " bytes\n";
            return false;
        }
    }
    std::cout << "echo ok " << count << '\n' << std::flush;
    return true;
}

// Opens the channels in order and stops at the first negative id; channels already open are left
// for cmd_connect to drop with the handle. With neither an echo nor channels, having connected is
// the whole test.
bool run_connected(autotransport* handle, event_log& log, const connect_options& options)
{
    std::vector<int64_t> channels;
    for (const auto& [name, tls] : options.channels) {
        const int64_t id = tls ? autotransport_open_channel_ssl(handle, name.c_str())
                               : autotransport_open_channel(handle, name.c_str());
        if (id < 0) {
            std::cerr << "cannot open channel " << name << '\n';
            return false;
        }
        channels.push_back(id);
    }
    if (options.echo > 0)
        return run_echo(handle, log, channels, options.echo);
    if (channels.empty())
        return true;
    // Without an echo the channels are watched for what the server sends,
    // until it ends the connection or the time-out passes.
    const long seconds = options.timeout < 0 ? bruk::AutoTransport::default_timeout : options.timeout;
    std::unique_lock<std::mutex> hold(log.mutex);
    // The predicate is checked before sleeping, so a break that came earlier ends the wait at
    // once. Break and time-out both count as success.
    log.changed.wait_for(hold, std::chrono::seconds(seconds), [&] { return log.broken; });
    return true;
}

}  // namespace

int cmd_connect(const args_t& args)
{
    const connect_options options = parse_connect(args);
    autotransport* handle = autotransport_new();
    if (!handle)
        throw bruk::exception("autotransport_new failed");
    if (!options.force.empty())
        autotransport_set_force_transport(handle, options.force.c_str());
    autotransport_set_target(handle, options.target.c_str());
    if (options.httpt_port >= 0)
        autotransport_set_httpt_port(handle, options.httpt_port);
    autotransport_set_http(handle, 1);
    autotransport_set_https(handle, 1);
    autotransport_set_wininethtml(handle, 1);
    // The callbacks get a pointer to this log, so it must outlive the connection: the handle is
    // deleted below while log is still in scope.
    event_log log;
    log.echo_mode = options.echo > 0;
    bool ok = autotransport_connect(handle, options.timeout, &log, on_data, on_broken, on_queue_empty,
                                    on_channel_closed, on_channel_error, on_pong) != 0;
    if (ok) {
        log.print("connected " + connected_type(handle));
        ok = run_connected(handle, log, options);
    } else {
        std::cerr << bruk::find_transport_e << '\n';
    }
    autotransport_delete(handle);
    return ok ? 0 : 1;
}

int cmd_at_list(const args_t& args)
{
    bruk::AutoTransport::settings_map settings;
    for (const std::string& pair : args) {
        const size_t equals = pair.find('=');
        // The split is at the first '=', so "a=b=c" sets key "a" to "b=c", and a word without '='
        // sets an empty value. Only an empty key is refused.
        if (equals == 0)
            throw usage_error("a setting needs a key: " + pair);
        if (equals == std::string::npos)
            settings[pair] = "";
        else
            settings[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    // Assigned after the loop, so it replaces a "test" value given on the command line.
    settings["test"] = "";
    std::string last_success;
    bruk::AutoTransport selector(settings, last_success);
    selector.set_report(&print_attempt, nullptr);
    try {
        // Called for the report lines alone; the result is not used. find_transport_e is an
        // expected outcome here and still exits 0, while other exceptions go on to the caller.
        selector.get_next(bruk::object<rptTransportSink>(), true, bruk::AutoTransport::default_timeout, nullptr,
                          nullptr, nullptr);
    } catch (const bruk::exception& e) {
        if (e.description() != bruk::find_transport_e)
            throw;
    }
    return 0;
}

}  // namespace brukdrv
