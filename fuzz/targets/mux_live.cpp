// A live multiplexer fed by a hostile server over an in-memory transport.
// The first byte's low bit picks where the hostile bytes go, the second byte
// the piece size they arrive in:
// - outside TLS, the whole server stream from the reply head on. Keys can
//   only settle inside TLS, so the handshake must never succeed, and nothing
//   the server says may be stored beyond the grid's identity;
// - inside TLS, after a sound reply (with hostile extra field lines, up to the
//   first zero byte) and a real TLS handshake with the server end here, the
//   rest is the frame stream inside channel 1. The certificate pinned from
//   the reply must be the one stored once the keys settle, whatever the
//   stream offers.
// Every input starts from empty storage in a private home on tmpfs.
#include "fuzz_support.h"
#include "support/test_certificate.h"
#include "support/tls_server_context.h"

#include "base/bruk_exception.h"
#include "base/bruk_packet.h"
#include "base/xstd-text-b64.h"
#include "transport/bruk_connection_def.h"
#include "transport/bruk_rptmux.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <ftw.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const original = "fuzz.example";
const char* const grid_name = "Fuzz Grid";

// How long the server end waits for the client's next step; only a broken
// multiplexer makes it wait that long.
constexpr auto step_wait = std::chrono::seconds(5);

struct world {
    std::string home;
    // The server's identity, made once per process (the client offers only
    // RSA key exchange).
    test_support::test_cert server{original, -60, 86400L * 365};
    std::string server_pem = server.pem();
    SSL_CTX* server_ctx = nullptr;
};

world& start_world()
{
    static world* made = [] {
        const std::string& home = fuzz::start_in_private_home("mux_live");
        auto* w = new world;
        w->home = home;
        w->server_ctx = test_support::tls_server_context(w->server.cert, w->server.key);
        return w;
    }();
    return *made;
}

std::vector<std::string>* collected = nullptr;

int collect_file(const char* path, const struct stat*, int kind, struct FTW* at)
{
    if (kind == FTW_F)
        collected->emplace_back(path + at->base);
    return 0;
}

// The names of the files stored under the home.
std::vector<std::string> stored_files(const std::string& home)
{
    std::vector<std::string> files;
    collected = &files;
    ::nftw(home.c_str(), collect_file, 16, FTW_PHYS);
    collected = nullptr;
    return files;
}

// Every send is one write; the server end waits for them.
class memory_pipe : public rptTransport {
public:
    void send(const netbuf& data) override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        writes.push_back(data.to_string());
        changed.notify_all();
    }
    void disconnect() override
    {
        const std::lock_guard<std::mutex> hold(mutex);
        disconnected = true;
        changed.notify_all();
    }
    void set_sink(const bruk::object<rptTransportSink>&) override {}
    void no_delay() override {}
    int64_t last_received() override { return 0; }
    void ioctl(const std::string&, std::string&) override {}
    void pause_receive(bool) override {}

    // The writes so far, waiting for one unless the pipe was disconnected.
    std::vector<std::string> take(bool wait)
    {
        std::unique_lock<std::mutex> hold(mutex);
        if (wait)
            changed.wait_for(hold, step_wait, [this] { return !writes.empty() || disconnected; });
        std::vector<std::string> out;
        out.swap(writes);
        return out;
    }
    bool is_disconnected()
    {
        const std::lock_guard<std::mutex> hold(mutex);
        return disconnected;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> writes;
    bool disconnected = false;
};

class quiet_sink : public bruk::rptMuxSink {
public:
    void queue_empty() override {}
    void broken() override {}
    void received(long long, netbuf&) override {}
    void channel_error(long long, std::string) override {}
    void channel_closed(long long) override {}
    void pong(const netbuf&) override {}
};

// The server's TLS end over memory buffers.
class server_end {
public:
    explicit server_end(SSL_CTX* ctx) : ssl(SSL_new(ctx)), in(BIO_new(BIO_s_mem())), out(BIO_new(BIO_s_mem()))
    {
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
    }
    ~server_end() { SSL_free(ssl); }
    server_end(const server_end&) = delete;
    server_end& operator=(const server_end&) = delete;

    void feed(const std::string& records)
    {
        BIO_write(in, records.data(), static_cast<int>(records.size()));
        if (!SSL_is_init_finished(ssl))
            SSL_do_handshake(ssl);
        char block[4096];
        while (SSL_is_init_finished(ssl) && SSL_read(ssl, block, sizeof block) > 0) {
        }
        ERR_clear_error();
    }
    void send(const std::string& plain)
    {
        if (!plain.empty())
            SSL_write(ssl, plain.data(), static_cast<int>(plain.size()));
        ERR_clear_error();
    }
    std::string records()
    {
        std::string bytes(static_cast<size_t>(BIO_ctrl_pending(out)), '\0');
        if (!bytes.empty())
            BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    bool done() const { return SSL_is_init_finished(ssl) == 1; }

private:
    SSL* ssl;
    BIO* in;
    BIO* out;
};

std::string frame(long long channel, const std::string& payload)
{
    return bruk::rptMux::pack_pkt(channel, netbuf::from_string(payload)).to_string();
}

// The channel-1 payloads among the client's writes.
std::string tls_records(const std::vector<std::string>& writes)
{
    std::string records;
    for (const std::string& write : writes) {
        netbuf buffer = netbuf::from_string(write);
        long long channel = 0;
        netbuf payload;
        while (bruk::rptMux::unpack_pkt(buffer, channel, payload))
            if (channel == 1)
                records += payload.to_string();
    }
    return records;
}

// Hostile field lines under the reply's own; line breaks are normalised so
// that the head ends where the reply ends it.
std::string sound_reply(const std::string& pem, const std::string& hostile_lines)
{
    std::string extra_lines;
    std::string line;
    for (const char c : hostile_lines + "\n") {
        if (c != '\n') {
            if (c != '\r')
                line += c;
            continue;
        }
        if (!line.empty())
            extra_lines += line + "\r\n";
        line.clear();
    }
    std::string data;
    bruk_packet<std::map<std::string, std::string>>::push(
        data, {{"grid_id", "fuzz-id"}, {"grid_name", grid_name}, {"cp_protocol", "chat"}, {"key_cs", pem}});
    return "HTTP/1.1 200 OK\r\nProtocol: MUXV2\r\nConnection-Data: " +
           xstd::encode_base64(data, xstd::base64_encoding).to_string() + "\r\n" + extra_lines + "\r\n";
}

// Runs one handshake at a time on a thread that lives as long as the
// process: a new thread per input would cost more than the input itself.
class handshake_worker {
public:
    handshake_worker()
    {
        std::thread([this] { loop(); }).detach();
    }

    void run(std::function<void()> job)
    {
        const std::lock_guard<std::mutex> hold(mutex);
        pending = std::move(job);
        busy = true;
        changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return !busy; });
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> hold(mutex);
                changed.wait(hold, [this] { return static_cast<bool>(pending); });
                job.swap(pending);
            }
            job();
            const std::lock_guard<std::mutex> hold(mutex);
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool busy = false;
};

handshake_worker& worker()
{
    static auto* made = new handshake_worker;
    return *made;
}

// One multiplexer whose handshake runs on the worker.
class session {
public:
    session()
        : mux(new bruk::rptMux(bruk::object<bruk::rptMuxSink>(new quiet_sink), original, original, "", "",
                               xstd::per_user))
    {
        mux->set_key_timing({600000, 600000, 600000});
        worker().run([this] {
            try {
                mux->start_and_wait(pipe_handle, 10);
                outcome = "connected";
            } catch (const bruk::exception& e) {
                outcome = e.description();
            } catch (const bruk::rptMux::georeconnect&) {
                outcome = "georeconnect";
            } catch (...) {
                outcome = "unexpected exception";
            }
        });
        static_cast<void>(pipe->take(true));
    }
    ~session() { finish(); }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    void deliver(const std::string& bytes) { mux->received(netbuf::from_string(bytes)); }

    // The reply was accepted: the multiplexer holds the grid's definition.
    bool reply_accepted()
    {
        try {
            static_cast<void>(mux->get_connection_def());
            return true;
        } catch (const bruk::exception&) {
            return false;
        }
    }

    std::string finish()
    {
        mux->disconnect();
        if (running)
            worker().wait();
        running = false;
        fuzz::expect(outcome != "unexpected exception", "the handshake failed with a foreign exception");
        return outcome;
    }

    memory_pipe* pipe = new memory_pipe;
    bruk::object<rptTransport> pipe_handle{pipe};
    bruk::object<bruk::rptMux> mux;

private:
    bool running = true;
    std::string outcome;
};

void deliver_in_pieces(session& s, const std::string& bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size() && !s.pipe->is_disconnected(); at += piece)
        s.deliver(bytes.substr(at, piece));
}

void outside_tls(const world& w, const std::string& stream, size_t piece)
{
    session s;
    bool accepted = false;
    for (size_t at = 0; at < stream.size() && !s.pipe->is_disconnected(); at += piece) {
        s.deliver(stream.substr(at, piece));
        if (!accepted && s.reply_accepted()) {
            // Lets the handshake thread start TLS before more bytes arrive,
            // so every run of an input takes the same path.
            accepted = true;
            static_cast<void>(s.pipe->take(true));
        }
    }
    fuzz::expect(s.finish() != "connected", "keys settled outside TLS");
    for (const std::string& name : stored_files(w.home))
        fuzz::expect(name == "grid_id" || name == "cp_protocol", "something the server said outside TLS was stored");
}

void inside_tls(const world& w, const std::string& extra_lines, const std::string& stream, size_t piece)
{
    session s;
    s.deliver(sound_reply(w.server_pem, extra_lines));
    if (!s.reply_accepted()) {
        s.finish();
        return;
    }
    server_end server(w.server_ctx);
    std::vector<std::string> writes = s.pipe->take(true);
    for (int round = 0; round < 4 && !writes.empty(); ++round) {
        server.feed(tls_records(writes));
        const std::string records = server.records();
        if (!records.empty())
            s.deliver(frame(1, records));
        writes = s.pipe->take(false);
    }
    fuzz::expect(server.done() || s.pipe->is_disconnected(), "the TLS handshake did not finish");
    for (size_t at = 0; at < stream.size() && !s.pipe->is_disconnected(); at += piece) {
        server.send(stream.substr(at, piece));
        deliver_in_pieces(s, frame(1, server.records()), piece);
    }
    if (s.finish() != "connected")
        return;
    const bruk::connection_def grid("", grid_name, "", xstd::per_user);
    fuzz::expect(grid.get_grid_setting("key_cs") == w.server_pem, "the stored certificate is not the pinned one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const world& w = start_world();
    fuzz::clear_private_home();
    fuzz::input in(data, size);
    const bool inside = (in.byte() & 1) != 0;
    const size_t piece = in.byte() + 1u;
    if (inside) {
        const std::string extra_lines = in.field();
        inside_tls(w, extra_lines, in.rest(), piece);
    } else {
        outside_tls(w, in.rest(), piece);
    }
    return 0;
}
