// bruk::httpt: the HTTP tunnel transport, a byte pipe to a server built from
// ordinary HTTP/1.1 requests for networks where only web traffic passes.
//
// HTTP mode (connect): downstream bytes are the body of a long GET ("leg");
// when one GET body is complete the next GET goes out on a new connection.
// Upstream bytes are the bodies of successive POST legs, each announcing
// 500,000 + rand % 500,000 bytes and never carrying more; a full POST leg
// waits ("spent") for the server's answer before the next one starts. Every
// leg asks for the same "/webaccess/<hex of id=..&port=..>" path so the server
// joins them. Each leg connects and sends its head on a one-shot thread of its
// own; once installed its socket is driven by the poller. CONNECT mode
// (cconnect): one CONNECT through a web proxy, a TLS session on that socket,
// and the stream on it directly. Every request head passes bruk::make_auth,
// which answers a proxy's demands for credentials.
//
// Ownership: always held through bruk::object handles. Every running leg
// thread and every socket registered with the poller holds a handle, so the
// tunnel lives while a leg runs or a socket is registered; the tunnel owns its
// leg sockets. The destructor releases members and does not disconnect.
//
// Threads: connect and cconnect block on the caller's thread without the
// global lock. send, disconnect, set_sink, no_delay and last_received take the
// global lock (recursive), so the sink may call them from its callbacks; event
// runs on a selector thread with it held. send and a POST leg thread may call
// the sink's queue_empty; a GET leg thread may call its received.
//
// Events: broken reaches the sink at most once, after the tunnel disconnected
// itself, and only for a tunnel that had come up. While paused
// (pause_receive) the downstream socket is not read: a GET leg installed
// meanwhile waits unread, bytes that came with its answer head excepted, and
// a hang-up or error of the downstream socket ends the tunnel. POST legs'
// answers are still read.
//
// Throws (bruk::exception): connect "HTTP tunnel connection failed"
// (httpt_connect_e) as soon as a first leg failed, ":Error in 'connect'" when
// the time-out passed with no credentials dialogue under way (a dialogue
// holds the wait, which then gets the time-out again from the dialogue's
// end), "Unknown host <name>" for
// a name that cannot be resolved; in each case the tunnel is disconnected
// first, so no leg installs anything later. cconnect throws what connecting,
// make_auth or the TLS handshake throw. send throws upstream_full_e when more
// than max_up_queue bytes would wait unsent (the tunnel stays up and the data
// is not queued). ioctl always throws ":Error in 'ioctl'".
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_object.h"
#include "base/bruk_semaphore.h"
#include "http/bruk_http_auth.h"
#include "http/xstd-http.h"
#include "net/bruk_poller.h"
#include "net/bruk_procid.h"
#include "net/bruk_socket.h"
#include "net/bruk_transport.h"

#include <cstdint>
#include <string>

namespace bruk {

extern const char* const httpt_connect_e;
extern const char* const upstream_full_e;

class httpt : public rptModuleSink, public rptTransport {
public:
    // Upstream bytes that may wait for a POST leg at most.
    static constexpr int max_up_queue = 64 * 1024 * 1024;
    // Body length assumed for a GET answer without a usable Content-Length.
    static constexpr int unknown_length = 2147483647;
    static constexpr long leg_connect_timeout = 20;
    static constexpr int post_min = 500000;
    static constexpr int post_spread = 500000;
    // A GET leg that ends without data sooner than quick_leg_ms after it went
    // out makes the next one wait, first_pause_ms and then twice as long each
    // time up to max_pause_ms; a leg that carries data or lasts ends the
    // pause. So a server that answers every GET at once with nothing is not
    // asked again and again, and a long poll sees no change.
    static constexpr long long quick_leg_ms = 1000;
    static constexpr long long first_pause_ms = 100;
    static constexpr long long max_pause_ms = 3000;

    httpt(const object<rptTransportSink>& sink, const object<httpt_password>& provider, int mtu);
    ~httpt() override;
    httpt(const httpt&) = delete;
    httpt& operator=(const httpt&) = delete;

    // Opens an HTTP tunnel and returns when the first GET and POST legs are
    // up. target is "host[:port]" of the tunnel's server (port 80 by
    // default); port is the server port the tunnel should reach; proxy, when
    // not empty, is the web proxy "host[:port]" (8080 by default) through
    // which every leg goes; first_target is the destination the user first
    // asked for, against which the server's answer may rewrite the target.
    void connect(long timeout, uint16_t port, const std::string& target, const std::string& proxy,
                 const std::string& first_target);
    // Opens the CONNECT-mode tunnel to target ("host:port") through proxy
    // ("host[:port]", 443 by default) and runs the TLS handshake on it.
    void cconnect(long timeout, const std::string& proxy, const std::string& target);

    void event(int fd) override;

    void send(const netbuf& data) override;
    void disconnect() override;
    void set_sink(const object<rptTransportSink>& new_sink) override;
    void no_delay() override;
    int64_t last_received() override;
    void ioctl(const std::string& request, std::string& reply) override;
    void pause_receive(bool paused) override;

    // The Host field of a POST (upload) or GET leg.
    std::string get_http_host(bool upload) const;
    // The request target of a POST (upload) or GET leg.
    std::string get_http_path(bool upload) const;

private:
    friend class httpt_down_leg;
    friend class httpt_up_leg;

    void init(long timeout);
    // Waits for a first leg until the deadline (relative_time), which a
    // credentials dialogue moves on.
    void wait_ready(semaphore& ready, long long& deadline);
    // Moves the targets as the first GET answer says. Called without the
    // global lock (it takes it), since following a target resolves its name.
    void update_by_resp(const xstd::http& response);
    // Reads first_target and proxied, which stay as connect set them while
    // legs run.
    void follow(std::string& target, tIProcessId& endpoint, const xstd::http& response, const char* message);
    object<httpt> self();
    void start_down_leg(bool first);
    // After a GET leg's body: the next GET leg, with its pause.
    void next_down_leg();
    void start_up_leg(bool first);
    xstd::http leg_head(bool upload, int length) const;

    // Leg hand-over from the leg threads, with the global lock held; the
    // first GET leg starts the first POST leg last.
    void install_down(object<socket>& sock, const xstd::http& response, const netbuf& rest, bool first);
    void install_up(object<socket>& sock, int length);
    void install(object<socket>& handle, const object<socket>& sock, rptModule::event_type interest);

    // Readiness of each kind of socket, from event.
    void spent_event();
    // Writes what a POST leg still holds; true when all is written. A write
    // that fails means the server ended the leg (post_leg_closed).
    bool drive_post(object<socket>& leg);
    void down_event();
    void up_event();
    // A POST leg the server ended: what it had not yet written goes back to
    // the front of the upstream queue and the next POST leg starts.
    void post_leg_closed(object<socket>& leg);
    void unregister(object<socket>& leg);

    int64_t last_rx = 0;
    object<rptTransportSink> sink;
    object<socket> down_sock;
    object<socket> up_sock;
    object<socket> spent_up_sock;
    netbuf up_queue;
    int down_left = 0;
    int up_left = 0;
    // When the current GET leg went out and whether its body carried data;
    // the pause before the next one.
    long long down_leg_start = 0;
    bool down_leg_data = false;
    long long down_pause = 0;
    semaphore down_ready{1, 0};
    semaphore up_ready{1, 0};
    // Posted by disconnect: ends a GET leg's pause at once.
    semaphore down_pause_end{1, 0};
    bool failed = false;
    bool connected = false;
    bool receive_paused = false;
    bool https = false;
    bool nodelay = false;
    int mtu;
    bool proxied = false;
    std::string first_target;
    std::string path;
    tIProcessId down_ep;
    tIProcessId up_ep;
    std::string down_target;
    std::string up_target;
    bool targets_updated = false;
    auth_param auth;
    // The answers read so far on the current and the spent POST leg.
    xstd::http up_answer;
    xstd::http spent_answer;
};

}  // namespace bruk
