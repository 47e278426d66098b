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
#include "net/bruk_transport.h"
#include "transport/bruk_autotransport_cmd.h"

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

    // The stored form of an attempt (bruk_autotransport_cmd.h).
    using cmd = attempt_record;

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
    const std::vector<attempt>& attempts() const { return list; }

private:
    // What building the list reads from the settings besides the hosts.
    struct list_settings;

    std::string value(const std::string& key) const;
    bool present(const std::string& key) const;
    void build_list();
    // The destination hosts, "connect" first; sets the destination ports.
    std::vector<std::string> read_hosts(list_settings& read);
    void read_settings(list_settings& read, const std::string& first_host);
    // Every attempt for one destination host, from priority first down.
    void add_host_attempts(const list_settings& read, const std::string& host, int first);
    void apply_force(const std::map<std::string, int>& forced);
    void put_last_success_first(const std::map<std::string, int>& forced);
    // An empty handle when the attempt failed; nothing of it is left running.
    object<rptTransport> try_attempt(const attempt& a, const object<rptTransportSink>& sink, long timeout);
    void fill_reproduce(const attempt& a, settings_map& reproduce);

    std::vector<attempt> list;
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
