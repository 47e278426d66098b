// Building the selector's attempt list from its settings.
#include "transport/bruk_autotransport.h"

#include "base/bruk_errlog.h"
#include "base/bruk_fmt.h"
#include "base/bruk_rand.h"
#include "base/xstd-text.h"
#include "http/bruk_http_proxy_detect.h"
#include "net/bruk_procid.h"
#include "transport/bruk_destination.h"
#include "transport/bruk_server_memory.h"

#include <algorithm>

namespace bruk {

namespace {

// Turns the selector's text settings into a list of attempts ordered by priority, built once per
// selector. init guards build_list, which reads the hosts, then the other settings, then adds
// attempts host by host; a list_settings object carries the values between these steps. The order
// matters, because proxy detection needs the first host and the attempts need the ports and
// proxies found earlier. Forced types and the remembered success then rewrite priorities, and a
// final stable sort fixes the order.
const fmt_dbg& list_log()
{
    static const fmt_dbg channel("AutoTransport", true);
    return channel;
}

// A destination host's address, looked up the first time an attempt needs
// it: a host that only tunnels are made for is never resolved here.
class resolve_on_demand {
public:
    explicit resolve_on_demand(std::string name) : host(std::move(name)) {}

    // Comparing the object with 0 is what triggers the lookup, so add_host_attempts puts that
    // comparison last in its conditions. A result of 0 means that the name has no usable address.
    operator uint32_t()
    {
        if (resolved)
            return address;
        list_log().fmt_verbose("resolving [%1%]", host);
        if (host.empty() || getAddrFromName(host.c_str(), &address) != 0)
            address = 0;
        // Set after a failure too, so a name that cannot be resolved is looked up once per host
        // and not once per port.
        resolved = true;
        if (address != 0)
            list_log().fmt_verbose("[%1%] resolved to [%2%]", host, addr_as_string(address));
        else
            list_log().fmt_verbose("cannot resolve [%1%]", host);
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
    // Runs from the end and swaps each place with one at or before it: with three pieces j is
    // drawn from 0 to 2, then from 0 to 1. Lists of zero or one piece skip the loop, so the
    // modulus is at least 2.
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
    // The key alone counts, even with an empty value, whereas settings such as "no_delay" are
    // tested for non-empty text.
    return settings.count(key) != 0;
}

void AutoTransport::init()
{
    if (initialised)
        return;
    // Set before the build, so that a call after a build that threw does not append to a
    // half-filled list.
    initialised = true;
    build_list();
}

struct AutoTransport::list_settings {
    std::string original;
    std::vector<uint16_t> destination_ports;
    proxy_account account;
    // Type to its position in "force"; empty allows every type.
    std::map<std::string, int> forced;
    uint16_t tport = 0;
    // 80 with "http", then the tunnel port when set.
    std::vector<uint16_t> tunnel_ports;
    bool https = false;
    bool nodirect = false;
    bool nooldhttp = false;
    std::string http_proxy;
    std::string https_proxy;
    std::vector<std::pair<std::string, std::string>> pairs;

    bool allowed(const char* type) const { return forced.empty() || forced.count(type) != 0; }
};

void AutoTransport::build_list()
{
    list_settings read;
    const std::vector<std::string> hosts = read_hosts(read);
    // front() is valid because read_hosts puts the first host in the result even when its name is
    // empty.
    read_settings(read, hosts.front());
    // Hosts start one apart and count down from there, so they interleave: with three attempts
    // each, the first host gets 1000, 999, 998 and the second 999, 998, 997. The stable sort puts
    // the earlier host first on a tie.
    for (size_t d = 0; d < hosts.size(); ++d)
        add_host_attempts(read, hosts[d], 1000 - static_cast<int>(d));

    // Comes before the remembered success, since it renumbers the whole list and would overwrite
    // that attempt's priority.
    if (!read.forced.empty())
        apply_force(read.forced);
    if (!last_success.empty())
        put_last_success_first(read.forced);
    std::stable_sort(list.begin(), list.end());
    proxy_pairs = read.pairs;
    list_log().fmt_verbose("initialized");
}

std::vector<std::string> AutoTransport::read_hosts(list_settings& read)
{
    std::string connect = value("connect");
    const std::string tunnel_port_text = value("httpt_port");
    // "gw" with tunnel port 8080 becomes "gw:8080", while "gw:1494" keeps its own port.
    if (!tunnel_port_text.empty() && connect.find(':') == std::string::npos) {
        connect += ":" + tunnel_port_text;
        list_log().fmt_verbose("added [:%1%] to destination", tunnel_port_text);
    }
    list_log().fmt_verbose("destination: [%1%]", connect);
    read.original = value("original");
    list_log().fmt_verbose("original destination: [%1%]", read.original);

    std::string additional = value("additional");
    save_additional(read.original, additional);
    if (!additional.empty())
        list_log().fmt_verbose("additional: [%1%]", additional);

    std::string first_host;
    get_procid(connect, first_host, read.destination_ports);
    std::vector<std::string> hosts{first_host};
    std::vector<std::string> more = xstd::split("\n\r;, ", additional);
    // Shuffling before the cut at three hosts spreads the load: of five additional servers, two
    // random ones follow the main host, which stays first.
    shuffle(more);
    for (size_t i = 0; i < more.size() && hosts.size() < 3; ++i)
        hosts.push_back(more[i]);
    for (std::string& h : hosts)
        set_target(h, read.original, h);
    list_log().fmt_verbose("connection list: [%1%]", xstd::join(",", hosts));
    return hosts;
}

void AutoTransport::read_settings(list_settings& read, const std::string& first_host)
{
    read.account = {value("http_proxy_user"), value("http_proxy_password")};
    if (!read.account.user.empty())
        read.pairs.emplace_back("http_proxy_user", read.account.user);
    if (!read.account.password.empty())
        read.pairs.emplace_back("http_proxy_password", read.account.password);
    const std::string custom_pac = value("http_proxy_pac");
    if (!custom_pac.empty()) {
        read.pairs.emplace_back("http_proxy_pac", custom_pac);
        list_log().fmt_verbose("custom PAC [%1%]", custom_pac);
    }

    const std::string mtu_text = value("mtu");
    if (!mtu_text.empty()) {
        mtu = destringify<int>(mtu_text);
        list_log().fmt_verbose("MTU = %1%", mtu);
    }

    no_delay = !value("no_delay").empty();

    const std::vector<std::string> force_words = xstd::split(" ,;", value("force"));
    // A repeated word keeps its last position: "direct,httpt-direct,direct" gives direct 2 and
    // httpt-direct 1, so the tunnel comes first.
    for (size_t i = 0; i < force_words.size(); ++i)
        read.forced[force_words[i]] = static_cast<int>(i);
    if (!read.forced.empty()) {
        std::vector<std::string> entries;
        for (const auto& [type, position] : read.forced)
            entries.push_back(type + " (" + std::to_string(position) + ")");
        list_log().fmt_verbose("forcing transports [%1%]", xstd::join(" | ", entries));
    }

    read.tport = destringify<uint16_t>(value("httpt_port"));
    read.https = present("https");
    read.nodirect = present("nodirect");
    read.nooldhttp = present("nooldhttp");
    bool flag = false;
    std::string pac;
    http_proxy_detect(flag, read.http_proxy, read.https_proxy, pac, first_host, value("http_proxy"), custom_pac);
    // Port 80 goes in ahead of the configured port, so its tunnels get the higher priority.
    if (present("http"))
        read.tunnel_ports.push_back(80);
    if (read.tport != 0)
        read.tunnel_ports.push_back(read.tport);
}

void AutoTransport::add_host_attempts(const list_settings& read, const std::string& host, int first)
{
    using namespace attempt_kind;
    int p = first;
    // The priority drops only when an attempt is really added, so the order of the add calls below
    // is the order of preference.
    const auto add = [&](attempt::kind_t kind) { list.push_back(attempt{std::move(kind), p--}); };
    resolve_on_demand address(host);
    // One TLS attempt per host, whichever port asks for it first.
    bool https_done = false;
    const auto add_https_direct = [&] {
        if (!read.https || https_done || !read.allowed("https-direct") || address == 0)
            return;
        add(https_direct{tIProcessId(address, 443)});
        https_done = true;
    };

    // With destination port 8080 equal to the tunnel port, "http" and "https" present, no proxy,
    // nothing forced and a host that resolves, the first host gets direct 1000, https-direct 999,
    // then tunnels by way of port 80 at 998 and port 8080 at 997.
    for (const uint16_t q : read.destination_ports) {
        if (q == 443) {
            add_https_direct();
        } else if (q != 80 && !read.nodirect && read.allowed("direct") && address != 0) {
            add(direct{tIProcessId(address, q)});
        }
        // Skips more than the tunnels: the HTTPS proxy attempt and the TLS attempt made for the
        // tunnel port are left out as well.
        if (read.nooldhttp)
            continue;
        if (!read.https_proxy.empty() && read.https && read.allowed("https-proxy") && (q == 443 || q == read.tport))
            add(https_proxy{read.https_proxy, host + ":443", read.account});
        if (q == read.tport)
            add_https_direct();
        for (const uint16_t t : read.tunnel_ports) {
            const std::string target = host + ":" + std::to_string(t);
            if (!read.http_proxy.empty() && read.allowed("httpt-proxy"))
                add(httpt_proxy{read.http_proxy, target, read.original, read.account, q});
            if (read.allowed("httpt-direct"))
                add(httpt_direct{target, read.original, read.account, q});
        }
    }
}

void AutoTransport::apply_force(const std::map<std::string, int>& forced)
{
    std::stable_sort(list.begin(), list.end());
    // Being stable, this sort keeps the priority order of the first one within each type. at()
    // finds each type because add_host_attempts added only allowed ones.
    std::stable_sort(list.begin(), list.end(),
                     [&](const attempt& a, const attempt& b) { return forced.at(a.type()) < forced.at(b.type()); });
    int priority = 1000;
    // The new numbers carry the forced order through the final sort, which looks at priority
    // alone.
    for (attempt& c : list)
        c.priority = priority--;
}

void AutoTransport::put_last_success_first(const std::map<std::string, int>& forced)
{
    list_log().fmt_verbose("Moving last successful connection attempt to the top");
    attempt remembered = attempt::unpack(last_success);
    // Above 1000, the highest number given elsewhere, so the final sort leaves this attempt at the
    // top.
    remembered.priority = 9999;
    std::vector<attempt> reordered;
    if (forced.empty() || forced.count(remembered.type()) != 0)
        reordered.push_back(remembered);
    for (const attempt& c : list) {
        // Drops the list's own copy so that it is not tried twice. The packed text must match in
        // full, so an attempt with, say, a changed proxy password stays in the list.
        if (c.pack() != last_success)
            reordered.push_back(c);
    }
    list = std::move(reordered);
}

}  // namespace bruk
