#include "net/bruk_rptsocket.h"

#include "base/bruk_errlog.h"
#include "base/bruk_exception.h"
#include "base/bruk_lock.h"
#include "base/bruk_time.h"
#include "net/bruk_poller.h"

namespace bruk {

void rptSocket::start(const object<rptTransportSink>& new_sink, const object<socket>& connected)
{
    global_lock guard;
    last_rx = relative_time();
    sink = new_sink;
    sock = connected;
    sock->set_nonblocking(true);
    module->add(sock.get(), object<rptModuleSink>(static_cast<rptModuleSink*>(this)), rptModule::event_read);
}

void rptSocket::event(int)
{
    global_lock guard;
    const object<socket> s = sock;
    if (s.empty())
        return;
    const object<rptTransportSink> k = sink;
    netbuf buffer;
    try {
        const bool all = async_send(s, nullptr, module, !receive_paused);
        if (all && !k.empty())
            k->queue_empty();
        if (receive_paused) {
            // Without read interest only writability, a hang-up or an error
            // brings the event; the last two would come again and again.
            if (!hung_up(s->fd))
                return;
        } else if (!s->receive(buffer, nullptr, static_cast<uint32_t>(network_chunk), false, -1)) {
            return;
        }
    } catch (...) {
        buffer.clear();
    }
    // The owner disconnected from inside queue_empty: nothing more is owed to
    // the sink it had.
    if (sock.empty() || sock.get() != s.get())
        return;
    if (buffer.empty())
        disconnect();
    last_rx = relative_time();
    if (k.empty())
        return;
    if (buffer.empty()) {
        fmt_dbg("socket", true).fmt_verbose("calling broken");
        k->broken();
    } else {
        k->received(buffer);
    }
}

void rptSocket::send(const netbuf& data)
{
    global_lock guard;
    if (sock.empty())
        throw exception::function("send");
    const object<socket> s = sock;
    if (async_send(s, &data, module, !receive_paused) && !sink.empty())
        sink->queue_empty();
}

void rptSocket::disconnect()
{
    global_lock guard;
    sink.reset();
    if (sock.empty())
        return;
    // The socket closes (with its last handle) only after the poller let go
    // of its descriptor; a failing remove still leaves this disconnected.
    const object<socket> s = sock;
    sock.reset();
    module->remove(s->fd);
}

void rptSocket::set_sink(const object<rptTransportSink>& new_sink)
{
    global_lock guard;
    sink = new_sink;
}

void rptSocket::no_delay()
{
    global_lock guard;
    try {
        sock->set_tcp_no_delay(true);
    } catch (...) {
    }
}

int64_t rptSocket::last_received()
{
    global_lock guard;
    return last_rx;
}

void rptSocket::pause_receive(bool paused)
{
    global_lock guard;
    if (receive_paused == paused)
        return;
    receive_paused = paused;
    if (!sock.empty())
        module->change(sock->fd, socket_interest(!paused, sock->send_queue.empty()));
}

void rptSocket::ioctl(const std::string& request, std::string& reply)
{
    global_lock guard;
    sock->ioctl(request, reply);
}

}  // namespace bruk
