// Building the selector's attempt list from its settings.
#include "transport/bruk_autotransport.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fmt.h"
#include "base/bruk_rand.h"
#include "base/xstd-text.h"
#include "http/bruk_http_proxy_detect.h"
#include "transport/bruk_destination.h"
#include "transport/bruk_server_memory.h"

#include <algorithm>

namespace bruk {

namespace {

const fmt_dbg& log()
{
    static const fmt_dbg channel("AutoTransport", true);
    return channel;
}

// A destination host's address, looked up the first time an attempt needs
// it: a host that only tunnels are made for is never resolved here.
class resolve_on_demand {
public:
    explicit resolve_on_demand(std::string name) : host(std::move(name)) {}

    operator uint32_t()
    {
        if (resolved)
            return address;
        address = 0;
        log().fmt_verbose("resolving [%1%]", host);
        try {
            address = get_iaddr(host);
        } catch (...) {
        }
        resolved = true;
        if (address != 0)
            log().fmt_verbose("[%1%] resolved to [%2%]", host, addr_as_string(address));
        else
            log().fmt_verbose("cannot resolve [%1%]", host);
        return address;
    }

private:
    std::string host;
    uint32_t address = 0;
    bool resolved = false;
};

// The uniform shuffle of the additional servers, drawn from bruk::rand.
void shuffle(std::vector<std::string>& pieces)
{
    for (size_t i = pieces.size(); i > 1; --i) {
        const size_t j = static_cast<size_t>(bruk::rand()) % i;
        std::swap(pieces[i - 1], pieces[j]);
    }
}

}  // namespace

std::string AutoTransport::value(const std::string& key) const
{
    return xstd::take(settings, key);
}

bool AutoTransport::present(const std::string& key) const
{
    return settings.count(key) != 0;
}

void AutoTransport::init()
{
    if (initialised)
        return;
    initialised = true;
    build_list();
}

void AutoTransport::build_list()
{
    std::string connect = value("connect");
    const std::string tunnel_port_text = value("httpt_port");
    if (!tunnel_port_text.empty() && connect.find(':') == std::string::npos) {
        connect += ":" + tunnel_port_text;
        log().fmt_verbose("added [:%1%] to destination", tunnel_port_text);
    }
    log().fmt_verbose("destination: [%1%]", connect);
    const std::string original = value("original");
    log().fmt_verbose("original destination: [%1%]", original);

    std::string additional = value("additional");
    save_additional(original, additional);
    if (!additional.empty())
        log().fmt_verbose("additional: [%1%]", additional);

    std::string first_host;
    std::vector<uint16_t> destination_ports;
    get_procid(connect, first_host, destination_ports);
    std::vector<std::string> hosts{first_host};
    std::vector<std::string> more = xstd::split("\n\r;, ", additional);
    shuffle(more);
    for (size_t i = 0; i < more.size() && hosts.size() < 3; ++i)
        hosts.push_back(more[i]);
    for (std::string& h : hosts)
        set_target(h, original, h);
    log().fmt_verbose("connection list: [%1%]", xstd::join(",", hosts));

    const std::string user = value("http_proxy_user");
    const std::string pwd = value("http_proxy_password");
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!user.empty())
        pairs.emplace_back("http_proxy_user", user);
    if (!pwd.empty())
        pairs.emplace_back("http_proxy_password", pwd);
    const std::string custom_pac = value("http_proxy_pac");
    if (!custom_pac.empty()) {
        pairs.emplace_back("http_proxy_pac", custom_pac);
        log().fmt_verbose("custom PAC [%1%]", custom_pac);
    }

    const std::string mtu_text = value("mtu");
    if (!mtu_text.empty()) {
        mtu = destringify<int>(mtu_text);
        log().fmt_verbose("MTU = %1%", mtu);
    }

    no_delay = !value("no_delay").empty();

    std::map<std::string, int> forced;
    const std::vector<std::string> force_words = xstd::split(" ,;", value("force"));
    for (size_t i = 0; i < force_words.size(); ++i)
        forced[force_words[i]] = static_cast<int>(i);
    if (!forced.empty()) {
        std::vector<std::string> entries;
        for (const auto& [type, position] : forced)
            entries.push_back(type + " (" + std::to_string(position) + ")");
        log().fmt_verbose("forcing transports [%1%]", xstd::join(" | ", entries));
    }
    const auto allowed = [&](const char* type) { return forced.empty() || forced.count(type) != 0; };

    const uint16_t tport = destringify<uint16_t>(tunnel_port_text);
    const bool https = present("https");
    const bool http = present("http");
    const bool nodirect = present("nodirect");
    const bool nooldhttp = present("nooldhttp");
    bool flag = false;
    std::string http_proxy;
    std::string https_proxy;
    std::string pac;
    http_proxy_detect(flag, http_proxy, https_proxy, pac, first_host, value("http_proxy"), custom_pac);
    std::vector<uint16_t> tunnel_ports;
    if (http)
        tunnel_ports.push_back(80);
    if (tport != 0)
        tunnel_ports.push_back(tport);
    for (size_t d = 0; d < hosts.size(); ++d) {
        const std::string& h = hosts[d];
        int p = 1000 - static_cast<int>(d);
        const auto add = [&](cmd c) {
            c.priority = p--;
            list.push_back(std::move(c));
        };
        resolve_on_demand address(h);
        // One TLS attempt per host, whichever port asks for it first.
        bool https_done = false;
        const auto add_https_direct = [&] {
            if (!https || https_done || !allowed("https-direct") || address == 0)
                return;
            add(cmd{"https-direct", {}, {tIProcessId(address, 443)}, {}, {}, 0});
            https_done = true;
        };

        for (const uint16_t q : destination_ports) {
            if (q == 443) {
                add_https_direct();
            } else if (q != 80 && !nodirect && allowed("direct") && address != 0) {
                add(cmd{"direct", {}, {tIProcessId(address, q)}, {}, {}, 0});
            }
            if (nooldhttp)
                continue;
            if (!https_proxy.empty() && https && allowed("https-proxy") && (q == 443 || q == tport))
                add(cmd{"https-proxy", {https_proxy, h + ":443", user, pwd}, {}, {}, {}, 0});
            if (q == tport)
                add_https_direct();
            for (const uint16_t t : tunnel_ports) {
                const std::string target = h + ":" + std::to_string(t);
                if (!http_proxy.empty() && allowed("httpt-proxy"))
                    add(cmd{"httpt-proxy", {http_proxy, target, original, user, pwd}, {}, {}, {q}, 0});
                if (allowed("httpt-direct"))
                    add(cmd{"httpt-direct", {target, original, user, pwd}, {}, {}, {q}, 0});
            }
        }
    }

    if (!forced.empty())
        apply_force(forced);
    if (!last_success.empty())
        put_last_success_first(forced);
    std::stable_sort(list.begin(), list.end());
    proxy_pairs = pairs;
    log().fmt_verbose("initialized");
}

void AutoTransport::apply_force(const std::map<std::string, int>& forced)
{
    std::stable_sort(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(),
                     [&](const cmd& a, const cmd& b) { return forced.at(a.type) < forced.at(b.type); });
    int priority = 1000;
    for (cmd& c : list)
        c.priority = priority--;
}

void AutoTransport::put_last_success_first(const std::map<std::string, int>& forced)
{
    log().fmt_verbose("Moving last successful connection attempt to the top");
    cmd remembered = cmd::unpack(last_success);
    remembered.priority = 9999;
    std::vector<cmd> reordered;
    if (forced.empty() || forced.count(remembered.type) != 0)
        reordered.push_back(remembered);
    for (const cmd& c : list) {
        if (c.pack() != last_success)
            reordered.push_back(c);
    }
    list = std::move(reordered);
}

}  // namespace bruk
