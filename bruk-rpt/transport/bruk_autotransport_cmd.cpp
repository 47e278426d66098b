// The attempt record: its packed form (the remembered last success) and the
// description shown for it.
#include "transport/bruk_autotransport.h"

#include "base/bruk_packet.h"
#include "net/bruk_procid_packet.h"

namespace bruk {

namespace {

template <typename T>
T field(const std::vector<T>& values, size_t index)
{
    return index < values.size() ? values[index] : T{};
}

std::string endpoint_text(const std::vector<tIProcessId>& addrs)
{
    return addrs.empty() ? std::string() : addr_as_string(addrs.front());
}

}  // namespace

std::string AutoTransport::cmd::pack() const
{
    std::string packed;
    bruk_packet_push(packed, type, strings, addrs, uints, ports);
    return packed;
}

AutoTransport::cmd AutoTransport::cmd::unpack(const std::string& packed)
{
    std::string rest = packed;
    cmd c;
    bruk_packet_pop(rest, c.type, c.strings, c.addrs, c.uints, c.ports);
    if (!rest.empty())
        throw exception(packet_parse_e);
    return c;
}

std::string AutoTransport::cmd::description() const
{
    std::string text;
    if (type == "direct")
        text = "TCP connection to " + endpoint_text(addrs);
    else if (type == "https-direct")
        text = "HTTPS connection to " + endpoint_text(addrs);
    else if (type == "httpt-direct")
        text = "HTTP tunnel to " + field(strings, 0) + "->" + std::to_string(field(ports, 0));
    else if (type == "httpt-proxy")
        text = "HTTP tunnel to " + field(strings, 1) + "->" + std::to_string(field(ports, 0)) +
               " through web proxy " + field(strings, 0);
    else if (type == "https-proxy")
        text = "HTTPS connection to " + field(strings, 1) + " through web proxy " + field(strings, 0);
    return text + " (" + std::to_string(priority) + ")";
}

bool AutoTransport::known_type(const std::string& type)
{
    return type == "direct" || type == "https-direct" || type == "httpt-direct" || type == "httpt-proxy" ||
           type == "https-proxy";
}

}  // namespace bruk
