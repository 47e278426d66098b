// The server's end of a multiplexed connection, as much of it as the
// benchmarks need: it answers the client's head with a reply naming its
// certificate, runs the TLS session of channel 1, answers the key request
// with "connection-keys-cached", and counts (or echoes) what arrives on
// application channels, or hands their payloads to `on_payload` with the
// names the client opened them under. Keeping it in-process and in C++ lets a benchmark
// measure the client rather than a slow far end.
//
// feed and send append the bytes for the client to `out`; the caller carries
// them over whatever pipe it uses.
//
// Ownership: holds its TLS session; the identity must outlive it.
// Threads: none; one thread at a time.
// Throws std::runtime_error (TLS library) and bruk::exception (a malformed
// frame or packet).
#pragma once

#include "base/bruk_netbuf.h"
#include "base/bruk_packet.h"
#include "base/xstd-text-b64.h"
#include "tls_server_end.h"
#include "transport/bruk_rptmux.h"

#include <functional>
#include <map>
#include <string>

namespace bench {

class muxv2_server_end {
public:
    explicit muxv2_server_end(const server_identity& identity) : tls(identity), certificate(identity.pem()) {}

    void feed(const std::string& bytes, std::string& out)
    {
        if (!replied) {
            head += bytes;
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            reply(out);
            frames.append(head.substr(end + 4));
            head.clear();
        } else {
            frames.append(bytes);
        }
        long long channel = 0;
        netbuf payload;
        while (bruk::rptMux::unpack_pkt(frames, channel, payload)) {
            if (channel != 1)
                continue;
            std::string plain;
            const std::string records = payload.to_string();
            tls.feed(records.data(), records.size(), plain);
            inner.append(plain);
            while (bruk::rptMux::unpack_pkt(inner, channel, payload))
                handle(channel, payload, out);
        }
        flush(out);
    }

    // Frames the payload on an application channel inside TLS.
    void send(long long channel, const netbuf& payload, std::string& out)
    {
        const std::string frame = bruk::rptMux::pack_pkt(channel, payload).to_string();
        tls.send(frame.data(), frame.size());
        flush(out);
    }

    bool echo = false;
    size_t application_bytes = 0;
    long long last_opened = 0;
    std::map<long long, std::string> opened;  // application channel -> the name it was opened under
    // Each application payload after the counting (and echo); it may answer
    // with send(.., out).
    std::function<void(long long channel, netbuf& payload, std::string& out)> on_payload;

private:
    void reply(std::string& out)
    {
        std::string packed;
        bruk_packet<std::map<std::string, std::string>>::push(
            packed, std::map<std::string, std::string>{{"grid_id", "bench-id"},
                                                       {"grid_name", "Bench Grid"},
                                                       {"cp_protocol", "chat"},
                                                       {"key_cs", certificate}});
        out += "HTTP/1.1 200 OK\r\nProtocol: MUXV2\r\nConnection-Data: " +
               xstd::encode_base64(packed, xstd::base64_encoding).to_string() + "\r\n\r\n";
        replied = true;
    }

    void handle(long long channel, netbuf& payload, std::string& out)
    {
        if (channel >= 2) {
            application_bytes += static_cast<size_t>(payload.size());
            if (echo) {
                const std::string frame = bruk::rptMux::pack_pkt(channel, payload).to_string();
                tls.send(frame.data(), frame.size());
            }
            if (on_payload)
                on_payload(channel, payload, out);
            return;
        }
        std::string command;
        bruk_packet<std::string>::pop(payload, command);
        if (command == "connection-keys") {
            netbuf answer;
            xstd::packet_push(answer, std::string("connection-keys-cached"));
            const std::string frame = bruk::rptMux::pack_pkt(0, answer).to_string();
            tls.send(frame.data(), frame.size());
        } else if (command == "open") {
            std::string name;
            xstd::packet_pop(payload, last_opened, name);
            opened[last_opened] = name;
        }
    }

    // The session's records, as channel-1 frames.
    void flush(std::string& out)
    {
        std::string records;
        tls.take_records(records);
        constexpr size_t piece = bruk::rptMux::max_frame_length - 1;
        for (size_t at = 0; at < records.size(); at += piece)
            out += bruk::rptMux::pack_pkt(1, netbuf::from_string(records.substr(at, piece))).to_string();
    }

    tls_server_end tls;
    std::string certificate;
    std::string head;
    bool replied = false;
    netbuf frames;
    netbuf inner;
};

}  // namespace bench
