// Opening the tunnel and its legs: connect, cconnect and the one-shot leg
// threads that connect, authenticate and hand their sockets to the tunnel.
#include "transport/bruk_httpt.h"

#include "base/bruk_cgi.h"
#include "base/bruk_entropy.h"
#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_rand.h"
#include "base/bruk_thread.h"
#include "base/bruk_time.h"
#include "base/xstd-text-hex.h"
#include "http/bruk_http_response.h"
#include "net/bruk_poller.h"
#include "net/bruk_set_mtu.h"
#include "net/bruk_xyssl_filter.h"
#include "transport/bruk_destination.h"

#include <cstdint>
#include <memory>

namespace bruk {

namespace {

// A Content-Length the tunnel can count down, within an int; anything else
// stands for a body that ends when the server closes.
int body_length(const xstd::http& response)
{
    // A negative length and one above unknown_length both become unknown_length, so the cast below
    // never sees a larger value. Zero stays zero, and install_down then moves straight on to the
    // next GET leg.
    const int64_t value = parse_length(response.get_field("Content-Length"));
    return value < 0 || value > httpt::unknown_length ? httpt::unknown_length : static_cast<int>(value);
}

// Called from a catch block: names the failure being handled.
void log_failure(const fmt_dbg& log)
{
    // Rethrows the exception in flight so that the handlers below can sort it by type. With no
    // exception being handled, a bare throw ends the process through std::terminate.
    try {
        throw;
    } catch (const exception& e) {
        log.fmt_verbose("error: %1%", e.description());
    } catch (...) {
        log.fmt_verbose("unknown error");
    }
}

// Blocks for up to the given timeout, so the callers here run it without holding the global lock.
object<socket> connect_leg(const fmt_dbg& log, const tIProcessId& endpoint, int mtu, long timeout)
{
    log.fmt_verbose("connecting to [%1%] ...", addr_as_string(endpoint));
    return connect_tcp(endpoint, mtu, timeout);
}

// A leg's one-shot thread; it holds the tunnel while it runs. The first GET
// and POST legs tell connect when they are up, have failed or found the
// tunnel failed, so connect never waits longer than the legs.
class httpt_leg : public thread {
public:
    httpt_leg(const object<httpt>& t, bool is_first) : thread(true, "", 0), tunnel(t), first(is_first) {}

protected:
    object<httpt> tunnel;
    bool first;
};

// Detached, the thread deletes itself when its run ends.
template <typename Leg>
void start_leg(const object<httpt>& tunnel, bool first)
{
    // The unique_ptr frees the leg if detach throws. Once detached, the thread may finish and
    // delete the leg before release runs; that is harmless, as release only clears the pointer and
    // never touches the leg.
    auto leg = std::make_unique<Leg>(tunnel, first);
    leg->detach();
    leg.release();
}

}  // namespace

// One GET leg: it waits out any pause, connects, authenticates and installs its socket as the
// download side. If the first one succeeds, install_down starts the first POST leg, and that leg
// then posts up_ready itself.
class httpt_down_leg : public httpt_leg {
public:
    using httpt_leg::httpt_leg;

protected:
    void run() override
    {
        const fmt_dbg log("HTTP tunnel download", true);
        httpt* t = tunnel.get();
        bool installed = false;
        try {
            installed = open_leg(log, t);
        } catch (...) {
            log_failure(log);
            // The exception stops at this thread. A waiting connect learns of the failure from the
            // posted semaphores and its own check of failed, not from a throw.
            t->disconnect();
        }
        // A first leg that was not installed starts no POST leg, so connect
        // hears of both from here.
        if (first) {
            t->down_ready.post();
            if (!installed)
                t->up_ready.post();
        }
    }

private:
    // False when the tunnel failed before the leg could be installed.
    bool open_leg(const fmt_dbg& log, httpt* t)
    {
        long long pause = 0;
        {
            global_lock guard;
            // Copied out under the lock so that the wait itself runs without it and other threads
            // can go on.
            pause = t->down_pause;
        }
        // A post to down_pause_end cuts the pause short and ends the leg without an error. When
        // the time simply runs out, wait_ms returns false and the leg carries on.
        if (pause > 0 && t->down_pause_end.wait_ms(pause))
            return false;
        tIProcessId endpoint;
        xstd::http head;
        {
            global_lock guard;
            if (t->failed)
                return false;
            // Address and head are read in one locked step because update_by_resp replaces targets
            // and endpoints together; a leg must not mix old and new.
            endpoint = t->down_ep;
            head = t->leg_head(false, 0);
            t->down_leg_start = relative_time();
            t->down_leg_data = false;
        }
        object<socket> sock = connect_leg(log, endpoint, t->mtu, httpt::leg_connect_timeout);
        netbuf rest;
        const xstd::http response = make_auth(&t->auth, endpoint, sock, head, rest);
        // Has to come before install_down: for a first leg that call starts the POST leg, which
        // reads up_ep as soon as it runs.
        t->update_by_resp(response);
        global_lock guard;
        // Checked a second time because the tunnel can fail while this leg connects and
        // authenticates without the lock. The lock then stays held through install_down.
        if (t->failed)
            return false;
        t->install_down(sock, response, rest, first);
        return true;
    }
};

// One POST leg: it connects, announces a body of a chosen length and installs its socket as the
// upload side. The tunnel's targets are not updated from its answer; only the GET leg does that.
class httpt_up_leg : public httpt_leg {
public:
    using httpt_leg::httpt_leg;

protected:
    void run() override
    {
        const fmt_dbg log("HTTP tunnel upload", true);
        httpt* t = tunnel.get();
        try {
            tIProcessId endpoint;
            {
                global_lock guard;
                endpoint = t->up_ep;
            }
            object<socket> sock = connect_leg(log, endpoint, t->mtu, httpt::leg_connect_timeout);
            // For a non-negative rand() the result runs from post_min to post_min + post_spread -
            // 1. The same number goes into Content-Length and, through install_up, into up_left,
            // so the two must not drift apart.
            const int length = bruk::rand() % httpt::post_spread + httpt::post_min;
            xstd::http head;
            {
                global_lock guard;
                head = t->leg_head(true, length);
            }
            netbuf rest;
            make_auth(&t->auth, endpoint, sock, head, rest);
            bool installed = false;
            {
                global_lock guard;
                if (!t->failed) {
                    t->install_up(sock, length);
                    installed = true;
                }
            }
            // Called after the lock's scope has ended. The empty buffer adds no bytes; it only
            // gives send a run now that up_sock is in place.
            if (installed)
                t->send(netbuf());
        } catch (...) {
            log_failure(log);
            t->disconnect();
        }
        // Reached after success, after a caught failure and when the tunnel had already failed, so
        // the wait on up_ready gets its post in each case.
        if (first)
            t->up_ready.post();
    }
};

void httpt::start_down_leg(bool first)
{
    start_leg<httpt_down_leg>(self(), first);
}

void httpt::start_up_leg(bool first)
{
    start_leg<httpt_up_leg>(self(), first);
}

// The length is used for uploads only; the GET leg passes 0. Both legs call this with the global
// lock held.
xstd::http httpt::leg_head(bool upload, int length) const
{
    xstd::http head = xstd::get_http_request(upload ? "POST" : "GET", get_http_path(upload), 1, 1);
    if (upload) {
        head.set_field("Cache-Control", "private,max-age=0");
        head.set_field("Content-Length", std::to_string(length));
        head.set_field("Content-Type", "application/octet-stream");
    }
    head.set_field("Connection", "keep-alive");
    head.set_field("Host", get_http_host(upload));
    head.set_field("User-Agent", "Kvo");
    return head;
}

// Makes the socket non-blocking before the module may poll it. The handle is set first and cleared
// again if add throws, so it does not keep a socket that is not registered; the exception then
// goes on to the caller.
void httpt::install(object<socket>& handle, const object<socket>& sock, rptModule::event_type interest)
{
    sock->set_nonblocking(true);
    sock->set_tcp_no_delay(nodelay);
    handle = sock;
    try {
        module->add(sock.get(), object<rptModuleSink>(static_cast<rptModuleSink*>(this)), interest);
    } catch (...) {
        handle.reset();
        throw;
    }
}

// Takes over a GET leg's answer, with the global lock held by the caller. Bytes that came along
// with the head go to the sink before the socket is polled, which keeps the stream in order. With
// Content-Length 1000 and 200 bytes in rest, down_left is 800 and the socket is installed; with
// Content-Length 200 it is 0, so the socket is not kept and the next leg starts.
void httpt::install_down(object<socket>& sock, const xstd::http& response, const netbuf& rest, bool first)
{
    if (!rest.empty()) {
        down_leg_data = true;
        if (!sink.empty())
            sink->received(rest);
    }
    down_left = body_length(response) - rest.size();
    if (down_left < 1)
        next_down_leg();
    else
        install(down_sock, sock, socket_interest(!receive_paused, true));
    // Runs even when the first body was already used up, since connect still waits for the upload
    // side.
    if (first)
        start_up_leg(true);
}

// Sets the body count and clears the previous answer before the socket can raise events. connected
// comes last, so it stays unset if install throws.
void httpt::install_up(object<socket>& sock, int length)
{
    up_left = length;
    up_answer = xstd::http();
    install(up_sock, sock, rptModule::event_read);
    connected = true;
}

void httpt::init(long timeout)
{
    const fmt_dbg log("HTTP tunnel", true);
    // Serves the authentication and also sets the span that wait_ready allows.
    auth.timeout = timeout;
    failed = false;
    connected = false;
    log.fmt_verbose("retrieving hostname/domain");
    xstd::get_hostname(auth.host, auth.domain);
    if (auth.host.empty())
        auth.host = "host";
    if (auth.domain.empty())
        auth.domain = "domain";
    log.fmt_verbose("hostname = '%1%', domain = '%2%'", auth.host, auth.domain);
}

// Waits for one semaphore but lets an authentication dialogue stretch the deadline, which is
// passed by reference so that the second wait inherits it. With a timeout of 30 the span is 30000
// ms. If time runs out during a dialogue, the deadline becomes now + 30000. If the dialogue ended
// at 50000 and it is now 60000, the wait goes on to 80000 and throws after that.
void httpt::wait_ready(semaphore& ready, long long& deadline)
{
    const long long span = static_cast<long long>(auth.timeout) * 1000;
    while (!ready.wait_ms(deadline - relative_time())) {
        if (auth.auth_started) {
            deadline = relative_time() + span;
            continue;
        }
        const long long after_dialogue = auth.auth_ended + span;
        if (after_dialogue <= relative_time())
            throw exception::function("connect");
        deadline = after_dialogue;
    }
}

void httpt::connect(long timeout, uint16_t port, const std::string& target, const std::string& proxy,
                    const std::string& original)
{
    try {
        init(timeout);
        first_target = original;
        down_target = target;
        up_target = target;
        proxied = !proxy.empty();
        // With a proxy both legs connect to it, and follow later leaves the endpoints alone even
        // when the targets change.
        const tIProcessId endpoint = proxied ? get_procid(proxy, 8080) : get_procid(target, 80);
        down_ep = endpoint;
        up_ep = endpoint;
        int32_t id = 0;
        xstd::fill_random(&id, sizeof id);
        path = "/webaccess/" + xstd::hexcode(cgi_get_param({{"id", std::to_string(id)}, {"port", std::to_string(port)}}));
        long long deadline = relative_time() + static_cast<long long>(timeout) * 1000;
        start_down_leg(true);
        // The download side is waited for first because its leg starts the upload leg.
        wait_ready(down_ready, deadline);
        wait_ready(up_ready, deadline);
    } catch (...) {
        disconnect();
        throw;
    }
    global_lock guard;
    last_rx = relative_time();
    // A successful wait proves only that the legs have reported, as they post after a failure too;
    // this flag tells the two apart.
    if (failed)
        throw exception(httpt_connect_e);
}

// Uses a single socket for both directions and does all the work on the calling thread, without
// leg threads or semaphores. A failure at any step disconnects the tunnel and reaches the caller.
void httpt::cconnect(long timeout, const std::string& proxy, const std::string& target)
{
    const fmt_dbg log("HTTPS tunnel", true);
    try {
        init(timeout);
        https = true;
        const tIProcessId endpoint = get_procid(proxy, 443);
        object<socket> sock = connect_leg(log, endpoint, mtu, timeout);
        xstd::http head = xstd::get_http_request("CONNECT", target, 1, 1);
        head.set_field("User-Agent", "Kvo");
        netbuf rest;
        make_auth(&auth, endpoint, sock, head, rest);
        log.fmt_verbose("SSL handshake");
        // Bytes the proxy sent after its answer already belong to the
        // server's TLS stream.
        netbuf plain;
        ssl_connect_if_supported(auth.timeout, sock, plain, rest);
        // Taken only now, so that connecting, authenticating and the handshake do not block other
        // users of the lock.
        global_lock guard;
        last_rx = relative_time();
        connected = true;
        install(down_sock, sock, socket_interest(!receive_paused, true));
        // These bytes have already left the socket, so polling it would not bring them up again.
        if (!plain.empty() && !sink.empty())
            sink->received(plain);
    } catch (...) {
        disconnect();
        throw;
    }
}

// Only the first response to get through counts. The targets are copied under the lock, worked out
// without it because follow may look up names, and written back together.
void httpt::update_by_resp(const xstd::http& response)
{
    std::string down, up;
    tIProcessId down_at, up_at;
    {
        global_lock guard;
        if (targets_updated)
            return;
        down = down_target;
        up = up_target;
        down_at = down_ep;
        up_at = up_ep;
    }
    follow(down, down_at, response, "download target is now: [%1%]");
    follow(up, up_at, response, "upload target is now: [%1%]");
    global_lock guard;
    // Another leg may have finished between the two locked sections; its result then stands and
    // this one is dropped.
    if (targets_updated)
        return;
    targets_updated = true;
    down_target = down;
    up_target = up;
    down_ep = down_at;
    up_ep = up_at;
}

// Offers only the host to set_target and puts the port back afterwards: "alpha:8080" whose host
// becomes "beta" turns into "beta:8080". Without a colon the whole string is the host and
// port_part is empty.
void httpt::follow(std::string& target, tIProcessId& endpoint, const xstd::http& response, const char* message)
{
    const size_t colon = target.find(':');
    std::string host = target.substr(0, colon);
    const std::string port_part = colon == std::string::npos ? std::string() : target.substr(colon);
    if (!set_target(host, first_target, response))
        return;
    target = host + port_part;
    fmt_dbg("HTTP tunnel", true).fmt_verbose(message, target);
    if (!proxied)
        endpoint = get_procid(target, endpoint.port);
}

}  // namespace bruk
