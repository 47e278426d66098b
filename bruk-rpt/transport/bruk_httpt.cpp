/*
 * Moves bytes through the tunnel once its sockets are up, and replaces HTTP legs as they end. send
 * queues upstream data and fills the current POST leg; event finishes partial writes, reads
 * answers and passes downstream data to the sink. In CONNECT mode down_sock carries both
 * directions and the POST machinery stays idle. Leg state is shared under the global lock, and
 * sink callbacks may re-enter the tunnel, so state is tested again after them. An error that
 * reaches event ends the tunnel through disconnect.
 */
#include "transport/bruk_httpt.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_time.h"
#include "net/bruk_poller.h"

#include <algorithm>
#include <cstdint>

namespace bruk {

const char* const httpt_connect_e = "HTTP tunnel connection failed";
const char* const upstream_full_e = "HTTP tunnel upstream queue full";

namespace {

const fmt_dbg log_tunnel("HTTP tunnel", true);

// Reads what is waiting; a failing read counts as the end of the stream (true
// with an empty buffer). False when nothing is there now.
bool read_leg(const object<socket>& s, netbuf& buffer)
{
    try {
        return s->receive(buffer, nullptr, static_cast<uint32_t>(network_chunk), false, -1);
    } catch (...) {
        buffer.clear();
        return true;
    }
}

// Feeds a POST leg's answer to its parser; true once the head is complete.
// Anything but 2xx means the server refused the upstream bytes, which the
// stream cannot survive.
bool answer_complete(xstd::http& answer, const netbuf& data)
{
    answer.is_request = false;
    netbuf after;
    if (!answer.push(data, after))
        return false;
    // The throw climbs through spent_event or up_event to event, which disconnects. A 204 passes,
    // a 302 or 407 ends the tunnel.
    if (answer.status < 200 || answer.status > 299) {
        log_tunnel.fmt_verbose("POST answered with status %1%", answer.status);
        throw exception::function("event");
    }
    return true;
}

}  // namespace

httpt::httpt(const object<rptTransportSink>& new_sink, const object<httpt_password>& provider, int mtu_size)
    : sink(new_sink), mtu(mtu_size)
{
    auth.provider = provider;
    auth.mtu = mtu;
}

httpt::~httpt() = default;

object<httpt> httpt::self()
{
    return object<httpt>(this);
}

void httpt::send(const netbuf& data)
{
    global_lock guard;
    if (https) {
        if (down_sock.empty())
            throw exception::function("send");
        const object<socket> s = down_sock;
        // The pause state goes along with the write, so that sending does not turn reading back on
        // for a paused socket.
        if (async_send(s, &data, module, !receive_paused) && !sink.empty())
            sink->queue_empty();
        return;
    }
    // Summed in 64 bits so that two large sizes cannot overflow. Reaching the limit exactly is
    // still accepted, and the check comes before the append so a refused block leaves the queue as
    // it was.
    if (static_cast<int64_t>(up_queue.size()) + data.size() > max_up_queue) {
        log_tunnel.fmt_verbose("upstream queue full: %1% bytes wait", up_queue.size());
        throw exception(upstream_full_e);
    }
    up_queue.append(data);
    bool all = true;
    if (!up_queue.empty() && !up_sock.empty()) {
        const object<socket> leg = up_sock;
        try {
            // Strictly less: data that fills the leg exactly must take the other branch, which
            // retires it. With up_left 500000 and 600000 bytes queued, 500000 go out and 100000
            // wait for the next leg.
            if (up_queue.size() < up_left) {
                up_left -= up_queue.size();
                const netbuf out = up_queue;
                up_queue.clear();
                all = async_send(leg, &out, module);
            } else {
                const netbuf out(up_queue, 0, up_left);
                up_queue.erase_front(up_left);
                up_left = 0;
                // Retired before the write, so later events on this socket go to spent_event and
                // the handler below finds the right holder. The answer read so far moves along,
                // since its head may have arrived in part.
                spent_up_sock = up_sock;
                spent_answer = up_answer;
                up_sock.reset();
                if (!out.empty())
                    all = async_send(leg, &out, module);
            }
        } catch (...) {
            // The server closed the leg under the write: its unsent bytes
            // move to the next leg.
            object<socket>& holder = spent_up_sock.get() == leg.get() ? spent_up_sock : up_sock;
            post_leg_closed(holder);
            return;
        }
    }
    // A leg retired above leaves up_sock empty, so the sink is not asked for more until a new leg
    // can take it.
    if (!up_sock.empty() && up_queue.empty() && all && !sink.empty())
        sink->queue_empty();
}

void httpt::event(int fd)
{
    global_lock guard;
    try {
        // Only the socket that fired is driven: one with bytes still queued
        // keeps write interest, so its own event writes them.
        if (!spent_up_sock.empty() && spent_up_sock->fd == fd)
            spent_event();
        if (https && !down_sock.empty() && down_sock->fd == fd)
            async_send(down_sock, nullptr, module, !receive_paused);
        else if (!up_sock.empty() && up_sock->fd == fd)
            drive_post(up_sock);
        // Taken after the writes above. up_done does not depend on which socket fired, so an idle
        // POST leg brings queue_empty on a GET leg's event too.
        const bool down_done = https && !down_sock.empty() && down_sock->send_queue.empty();
        const bool up_done = !up_sock.empty() && up_sock->send_queue.empty() && up_queue.empty();
        // A handle of its own: the callback may call set_sink or disconnect, which replace the
        // member.
        const object<rptTransportSink> k = sink;
        if ((down_done || up_done) && !k.empty())
            k->queue_empty();
        // Tested afresh, because queue_empty may have disconnected the tunnel and a failed write
        // may have dropped the POST leg.
        if (!down_sock.empty() && down_sock->fd == fd)
            down_event();
        else if (!up_sock.empty() && up_sock->fd == fd)
            up_event();
    } catch (...) {
        // The poller's callback: whatever broke a leg ends the tunnel here.
        disconnect();
    }
}

bool httpt::drive_post(object<socket>& leg)
{
    try {
        return async_send(leg, nullptr, module);
    } catch (...) {
        // Empties the caller's holder and starts the next leg; the false result tells spent_event
        // not to go on with this socket.
        post_leg_closed(leg);
        return false;
    }
}

void httpt::spent_event()
{
    const object<socket> s = spent_up_sock;
    // The answer is read only once the whole body is written. The next POST leg starts after this
    // one is dropped, which is why a single spent holder is enough.
    if (!drive_post(spent_up_sock))
        return;
    netbuf buffer;
    if (!s->receive(buffer, nullptr, static_cast<uint32_t>(network_chunk), false, -1))
        return;
    // An empty buffer is the end of the stream and counts as answered; an incomplete head waits
    // for the next event.
    if (!buffer.empty() && !answer_complete(spent_answer, buffer))
        return;
    unregister(spent_up_sock);
    start_up_leg(false);
}

void httpt::down_event()
{
    const object<socket> s = down_sock;
    // Without read interest only writability, a hang-up or an error brings
    // the event; the last two would come again and again.
    if (receive_paused) {
        if (hung_up(s->fd))
            throw exception::function("event");
        return;
    }
    netbuf buffer;
    if (!read_leg(s, buffer))
        return;
    last_rx = relative_time();
    const object<rptTransportSink> k = sink;
    if (https) {
        if (buffer.empty())
            throw exception::function("event");
        if (!k.empty())
            k->received(buffer);
        return;
    }
    if (!buffer.empty()) {
        // Counts down the GET body. With 1000 bytes left, a read of 400 leaves 600; an end of
        // stream then is an error, while 600 more bytes bring on the next leg.
        down_left -= buffer.size();
        down_leg_data = true;
        if (!k.empty())
            k->received(buffer);
    }
    // The sink may have ended the tunnel from inside received.
    if (failed || down_sock.get() != s.get())
        return;
    if (buffer.empty() && down_left > 0)
        throw exception::function("event");
    if (down_left <= 0) {
        unregister(down_sock);
        next_down_leg();
    }
}

void httpt::next_down_leg()
{
    const bool quick_and_empty = !down_leg_data && relative_time() - down_leg_start < quick_leg_ms;
    // Starting from 0, quick empty legs give pauses of 100, 200, 400, 800, 1600 and then 3000 ms,
    // as the clamp raises 0 to the minimum and cuts 3200.
    down_pause = quick_and_empty ? std::clamp(down_pause * 2, first_pause_ms, max_pause_ms) : 0;
    start_down_leg(false);
}

void httpt::up_event()
{
    const object<socket> s = up_sock;
    netbuf buffer;
    if (!read_leg(s, buffer))
        return;
    last_rx = relative_time();
    if (!buffer.empty()) {
        // An answer may come before the body is full. A refusal throws; otherwise the leg stays in
        // use until it fills or the server closes it.
        answer_complete(up_answer, buffer);
        return;
    }
    post_leg_closed(up_sock);
}

void httpt::post_leg_closed(object<socket>& leg)
{
    const object<socket> s = leg;
    log_tunnel.fmt_verbose("POST leg closed with %1% bytes unsent", s->send_queue.size());
    unregister(leg);
    // Unsent bytes are older than those in the queue, so they go in front to keep the stream in
    // order. Bytes already written are not repeated.
    up_queue.prepend(s->send_queue);
    s->send_queue.clear();
    start_up_leg(false);
}

void httpt::unregister(object<socket>& leg)
{
    // The local handle keeps the socket alive for the removal. The holder is emptied first, so it
    // no longer names the socket even if remove throws.
    const object<socket> s = leg;
    leg.reset();
    module->remove(s->fd);
}

void httpt::disconnect()
{
    fmt_dbg("bruk::httpt::disconnect", true).fmt_verbose("disconnect");
    object<rptTransportSink> tell;
    {
        global_lock guard;
        // Only the first call can pick a sink to tell, and only if the tunnel had come up; a later
        // call still drops remaining legs.
        if (!failed) {
            failed = true;
            down_pause_end.post();
            if (connected)
                tell = sink;
        }
        sink.reset();
        for (object<socket>* leg : {&down_sock, &up_sock, &spent_up_sock}) {
            if (leg->empty())
                continue;
            try {
                unregister(*leg);
            } catch (const exception& e) {
                log_tunnel.fmt_verbose("leg not unregistered: %1%", e.description());
            }
        }
    }
    if (tell.empty())
        return;
    // Called after this function's own lock is released, with the legs already gone, so a sink
    // that calls disconnect again finds nothing left to do.
    try {
        tell->broken();
    } catch (...) {
        // The sink's callback: its failure cannot undo the disconnect.
    }
}

void httpt::set_sink(const object<rptTransportSink>& new_sink)
{
    global_lock guard;
    sink = new_sink;
}

void httpt::no_delay()
{
    global_lock guard;
    nodelay = true;
    for (const object<socket>* leg : {&down_sock, &up_sock}) {
        if (leg->empty())
            continue;
        try {
            (*leg)->set_tcp_no_delay(true);
        } catch (const exception&) {
            // Logged by the socket; a leg that refuses the hint still
            // carries the stream.
        }
    }
}

int64_t httpt::last_received()
{
    global_lock guard;
    return last_rx;
}

void httpt::pause_receive(bool paused)
{
    global_lock guard;
    if (receive_paused == paused)
        return;
    receive_paused = paused;
    if (down_sock.empty())
        return;
    // In CONNECT mode the socket also sends, so a non-empty send queue must keep its write
    // interest through a pause. A GET leg has nothing more to write and counts as idle.
    const bool idle = !https || down_sock->send_queue.empty();
    module->change(down_sock->fd, socket_interest(!paused, idle));
}

void httpt::ioctl(const std::string&, std::string&)
{
    throw exception::function("ioctl");
}

std::string httpt::get_http_host(bool upload) const
{
    std::string host = upload ? up_target : down_target;
    // "host:80" becomes "host", while "host:8080" stays because its last three characters are
    // "080". The size test keeps the subtraction from wrapping on short names.
    if (host.size() >= 3 && host.compare(host.size() - 3, 3, ":80") == 0)
        host.erase(host.size() - 3);
    return host;
}

std::string httpt::get_http_path(bool upload) const
{
    return proxied ? "http://" + get_http_host(upload) + path : path;
}

}  // namespace bruk
