// Destination texts ("host:port, port ..." and "host[:port]") from hostile
// input. Only numeric IPv4 hosts reach the resolving form, so no input makes
// the fuzzer ask a name server anything.
#include "fuzz_support.h"

#include "base/bruk_exception.h"
#include "net/bruk_procid.h"

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

bool numeric_host(const std::string& text)
{
    const std::string host = text.substr(0, text.find(':'));
    in_addr address{};
    return host.find('\0') == std::string::npos && inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::start();
    fuzz::input in(data, size);
    const uint16_t default_port = static_cast<uint16_t>(in.byte() << 8 | in.byte());
    const std::string text = in.rest();

    static_cast<void>(bruk::is_ip(text));
    std::string host;
    std::vector<uint16_t> ports;
    try {
        bruk::get_procid(text, host, ports);
        fuzz::expect(!ports.empty(), "a port list read without ports");
        fuzz::expect(host == text.substr(0, text.find(':')), "the host is not the text before the colon");
    } catch (const bruk::exception&) {
    }

    if (numeric_host(text)) {
        try {
            const tIProcessId endpoint = bruk::get_procid(text, default_port);
            fuzz::expect(bruk::addr_as_string(endpoint.ip) == text.substr(0, text.find(':')),
                         "a numeric host resolved to another address");
        } catch (const bruk::exception&) {
        }
    }
    return 0;
}
