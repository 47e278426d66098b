// bruk::AutoTransport: the transport selector. From one settings map it
// builds, once, an ordered list of connection attempts over up to three
// destination hosts (plain TCP, TCP with a TLS handshake on port 443, the
// HTTP tunnel, the tunnel through a web proxy, a TLS tunnel through a web
// proxy's CONNECT) and hands out one connected transport at a time in list
// order. The attempt that last produced a transport is kept, packed, in a
// string the caller owns, and is tried first by the next selector made with
// that string.
//
// Settings keys: "connect", "original", "additional", "httpt_port", "mtu",
// "force", "http_proxy", "http_proxy_user", "http_proxy_password",
// "http_proxy_pac", "no_delay", "wininethtml" and "noreadopt" count when
// non-empty; "http", "https", "nodirect", "nooldhttp" and "test" count when
// present. With "test" every attempt is described and reported, none made.
//
// Ownership: held through bruk::object. The selector copies the settings; the
// last-success string is the caller's and must outlive the selector. A
// transport handed out belongs to the caller, started with the given sink.
// An attempt that fails is disconnected before the next one starts, so it
// leaves no socket, poller entry or thread behind.
//
// Threads: one thread at a time uses a selector, without the global lock
// held; the description receiver runs on that thread. Attempts connect with
// blocking calls bounded by the time-out.
//
// Throws: get_next a bruk::exception carrying find_transport_e when the list
// is exhausted, and the destination parser's exception when "connect" names
// no port (the list then stays empty); init the same parser exception, and the
// packet parser's when the last-success string is no packed attempt.
#pragma once

#include "base/bruk_object.h"
#include "http/bruk_http_auth.h"
#include "net/bruk_procid.h"
#include "net/bruk_transport.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bruk {

extern const char* const find_transport_e;

class AutoTransport {
public:
    using settings_map = std::map<std::string, std::string>;
    using report_fn_t = void (*)(void* data, const std::string& description);

    // Seconds an attempt may take when the caller's own time-out is negative.
    static const long default_timeout;

    // One connection attempt. What each type uses:
    //   "direct"        addrs: address and destination port
    //   "https-direct"  addrs: address and 443
    //   "httpt-direct"  strings: host:tunnel port, original destination,
    //                   proxy user, proxy password; ports: destination port
    //   "httpt-proxy"   strings: HTTP proxy, then as "httpt-direct"; ports: as
    //                   "httpt-direct"
    //   "https-proxy"   strings: HTTPS proxy, host:443, proxy user, proxy
    //                   password
    // uints is part of the record but always empty. A field an attempt lacks
    // (a record from elsewhere) describes as empty and fails the attempt.
    struct cmd {
        std::string type;
        std::vector<std::string> strings;
        std::vector<tIProcessId> addrs;
        std::vector<uint32_t> uints;
        std::vector<uint16_t> ports;
        int priority = 0;

        // a before b when a's priority is greater.
        bool operator<(const cmd& other) const { return priority > other.priority; }

        // type, strings, addrs, uints, ports pushed in that order; the
        // priority is not part of it.
        std::string pack() const;
        // Throws the packet parser's exception on a malformed record.
        static cmd unpack(const std::string& packed);
        // What the attempt does, followed by " (priority)".
        std::string description() const;
    };

    // One of "direct", "https-direct", "httpt-direct", "httpt-proxy",
    // "https-proxy".
    static bool known_type(const std::string& type);

    AutoTransport(const settings_map& settings, std::string& last_success);
    AutoTransport(const AutoTransport&) = delete;
    AutoTransport& operator=(const AutoTransport&) = delete;

    // The description receiver; both may be null.
    void set_report(report_fn_t fn, void* data);
    // The proxy-credentials provider handed to every tunnel attempt.
    void set_httpt_password(const object<httpt_password>& provider);

    // Builds the list on the first call only.
    void init();

    // Tries attempts from the next one on and returns the first transport
    // made, started with sink; in one-shot mode an empty handle after one
    // failed attempt. timeout bounds each attempt, in seconds. name,
    // description and reproduce (settings that repeat the attempt) are filled
    // when given.
    object<rptTransport> get_next(const object<rptTransportSink>& sink, bool one_shot, long timeout,
                                  std::string* name, std::string* description, settings_map* reproduce);

    // The attempts in order (after init).
    const std::vector<cmd>& attempts() const { return list; }

private:
    std::string value(const std::string& key) const;
    bool present(const std::string& key) const;
    void build_list();
    void apply_force(const std::map<std::string, int>& forced);
    void put_last_success_first(const std::map<std::string, int>& forced);
    // An empty handle when the attempt failed; nothing of it is left running.
    object<rptTransport> try_attempt(const cmd& c, const object<rptTransportSink>& sink, long timeout);
    object<rptTransport> tunnel_attempt(const cmd& c, const object<rptTransportSink>& sink, long timeout);
    void fill_reproduce(const cmd& c, settings_map& reproduce);

    std::vector<cmd> list;
    std::string& last_success;
    report_fn_t report_fn = nullptr;
    void* report_data = nullptr;
    object<httpt_password> password;
    bool test = false;
    size_t next = 0;
    int mtu = 0;
    bool no_delay = false;
    bool initialised = false;
    settings_map settings;
    std::vector<std::pair<std::string, std::string>> proxy_pairs;
};

}  // namespace bruk
