#include "base/bruk_exception.h"
#include "net/bruk_procid.h"
#include "socket_pair.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::failure_text;

struct endpoint_case {
    const char* text;
    uint16_t default_port;
    uint32_t ip;
    uint16_t port;
};

TEST(GetProcid, EndpointFromText)
{
    const endpoint_case cases[] = {
        {"127.0.0.1", 80, 0x7F000001, 80},         // no colon: the default port
        {"127.0.0.1:7615", 80, 0x7F000001, 7615},  // explicit port
        {"127.0.0.1:70000", 80, 0x7F000001, 4464},  // above 65535: the low 16 bits
        {"127.0.0.1:http", 80, 0x7F000001, 80},    // not a number: the default port
        {"10.1.2.3:0", 80, 0x0A010203, 0},
        {"localhost:443", 80, 0x7F000001, 443},     // a name resolves too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(bruk::get_procid(c.text, c.default_port), tIProcessId(c.ip, c.port));
    }
}

TEST(GetProcid, UnresolvableHostFails)
{
    // With nothing before the colon the host is empty, so the message ends in its blank.
    EXPECT_EQ(failure_text([] { bruk::get_procid(":80", 80); }), "Unknown host ");
    EXPECT_EQ(failure_text([] { bruk::get_procid("no-such-host.invalid:80", 80); }),
              "Unknown host no-such-host.invalid");
}

struct list_case {
    const char* text;
    const char* host;
    std::vector<uint16_t> ports;
};

TEST(GetProcid, PortList)
{
    // Empty pieces and blanks around a number are dropped, but a piece that is no number still
    // counts, as port 0. 65537 keeps its low 16 bits, 65537 - 65536 = 1. An empty host is accepted
    // here.
    const list_case cases[] = {
        {"example.net:7615, 443", "example.net", {7615, 443}},
        {"h:1,,2", "h", {1, 2}},
        {"h: 80 ,443 ", "h", {80, 443}},
        {"h:x", "h", {0}},
        {"h:65537", "h", {1}},
        {":8080", "", {8080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        std::vector<uint16_t> ports;
        bruk::get_procid(c.text, host, ports);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(ports, c.ports);
    }
}

TEST(GetProcid, PortListWithoutPortsFails)
{
    for (const char* text : {"example.net", "example.net:", "example.net: , ,", ""}) {
        SCOPED_TRACE(text);
        std::string host;
        std::vector<uint16_t> ports;
        EXPECT_EQ(failure_text([&] { bruk::get_procid(text, host, ports); }),
                  "Error parsing <address:ports...> parameter");
    }
}

TEST(GetIaddr, ResolvesDottedAndNamedHosts)
{
    EXPECT_EQ(bruk::get_iaddr("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(bruk::get_iaddr("localhost"), 0x7F000001u);
    EXPECT_EQ(failure_text([] { bruk::get_iaddr(""); }), "Unknown host ");
    uint32_t address = 0;
    // This function reports failure by returning -1, where get_iaddr throws.
    EXPECT_EQ(getAddrFromName("", &address), -1);
    EXPECT_EQ(getAddrFromName("127.0.0.2", &address), 0);
    EXPECT_EQ(address, 0x7F000002u);
}

TEST(IsIp, FourDecimalNumbers)
{
    const std::pair<const char*, bool> cases[] = {
        {"1.2.3.4", true},      {"1.2.3.4:80", true}, {"300.1.1.1", true}, {"255.255.255.255", true},
        {"1.2.3", false},       {"a.b.c.d", false},   {"", false},         {"localhost", false},
        {"1.2.3.x", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(bruk::is_ip(text), expected);
    }
}

TEST(AddrAsString, TextForms)
{
    // The argument's type picks the form, hence the explicit uint32_t and uint16_t below.
    EXPECT_EQ(bruk::addr_as_string(tIProcessId(0x0A010203, 8080)), "10.1.2.3:8080");
    EXPECT_EQ(bruk::addr_as_string(uint32_t{0xFFFFFFFF}), "255.255.255.255");
    EXPECT_EQ(bruk::addr_as_string(uint32_t{0}), "0.0.0.0");
    EXPECT_EQ(bruk::addr_as_string(uint16_t{65535}), "65535");
}

}  // namespace
