// The attempt list the selector builds from its settings, as the driver's
// at-list prints it, and the parts of the list that depend on what the
// selector remembers.
#include "support/run_process.h"
#include "support/text_lines.h"
#include "transport/bruk_autotransport.h"
#include "transport_env.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using test_support::lines_of;
using test_support::run_process;

// Each list comes from a new driver process. The settings are handed over as separate arguments,
// so one that contains spaces or semicolons needs no quoting.
test_support::process_result at_list(const std::vector<std::string>& settings)
{
    std::vector<std::string> argv{BRUKDRV_PATH, "at-list"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    return run_process(argv);
}

// One run of the driver. The name becomes part of the test name, so it may hold only letters and
// digits.
struct list_case {
    const char* name;
    std::vector<std::string> settings;
    std::vector<std::string> expected;
};

const std::vector<std::string> usual{"httpt_port=7615", "http", "https"};

// The base is taken by value, so extending it leaves the shared settings as they are for the other
// cases.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

class AttemptList : public ::testing::TestWithParam<list_case> {};

TEST_P(AttemptList, PrintsEveryAttemptInOrder)
{
    const auto result = at_list(GetParam().settings);
    // An empty list is no error: the case that forces an unknown type expects no lines but still
    // status 0.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(lines_of(result.out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AttemptList,
    ::testing::Values(
        list_case{"OneDestination",
                  with(usual, {"connect=127.0.0.1:7615"}),
                  {"TCP connection to 127.0.0.1:7615 (1000)", "HTTPS connection to 127.0.0.1:443 (999)",
                   "HTTP tunnel to 127.0.0.1:80->7615 (998)", "HTTP tunnel to 127.0.0.1:7615->7615 (997)"}},
        list_case{"TwoDestinations",
                  with(usual, {"connect=127.0.0.1:7615", "original=127.0.0.1:7615", "additional=127.0.0.2"}),
                  {"TCP connection to 127.0.0.1:7615 (1000)", "HTTPS connection to 127.0.0.1:443 (999)",
                   "TCP connection to 127.0.0.2:7615 (999)", "HTTP tunnel to 127.0.0.1:80->7615 (998)",
                   "HTTPS connection to 127.0.0.2:443 (998)", "HTTP tunnel to 127.0.0.1:7615->7615 (997)",
                   "HTTP tunnel to 127.0.0.2:80->7615 (997)", "HTTP tunnel to 127.0.0.2:7615->7615 (996)"}},
        list_case{"PortAddedFromTheTunnelPort",
                  {"connect=127.0.0.1", "httpt_port=7615"},
                  {"TCP connection to 127.0.0.1:7615 (1000)", "HTTP tunnel to 127.0.0.1:7615->7615 (999)"}},
        list_case{"NoOldHttpKeepsOnlySocketAttempts",
                  with(usual, {"connect=127.0.0.1:7615,443", "nooldhttp"}),
                  {"TCP connection to 127.0.0.1:7615 (1000)", "HTTPS connection to 127.0.0.1:443 (999)"}},
        list_case{"Port443GetsOnlyTheTlsAttempt",
                  {"connect=127.0.0.1:443", "https"},
                  {"HTTPS connection to 127.0.0.1:443 (1000)"}},
        list_case{"Port80GetsNoSocketAttempt",
                  {"connect=127.0.0.1:80", "http", "https"},
                  {"HTTP tunnel to 127.0.0.1:80->80 (1000)"}},
        list_case{"TunnelPortNextTo443StillOneTlsAttempt",
                  {"connect=127.0.0.1:443 7615", "httpt_port=7615", "https"},
                  {"HTTPS connection to 127.0.0.1:443 (1000)", "HTTP tunnel to 127.0.0.1:7615->443 (999)",
                   "TCP connection to 127.0.0.1:7615 (998)", "HTTP tunnel to 127.0.0.1:7615->7615 (997)"}},
        list_case{"TunnelPort80ListsEachTunnelTwice",
                  {"connect=127.0.0.1:7615", "httpt_port=80", "http"},
                  {"TCP connection to 127.0.0.1:7615 (1000)", "HTTP tunnel to 127.0.0.1:80->7615 (999)",
                   "HTTP tunnel to 127.0.0.1:80->7615 (998)"}},
        list_case{"NoDirect",
                  with(usual, {"connect=127.0.0.1:7615", "nodirect"}),
                  {"HTTPS connection to 127.0.0.1:443 (1000)", "HTTP tunnel to 127.0.0.1:80->7615 (999)",
                   "HTTP tunnel to 127.0.0.1:7615->7615 (998)"}},
        list_case{"ForceRestrictsAndOrders",
                  with(usual, {"connect=127.0.0.1:7615", "force=httpt-direct,direct"}),
                  {"HTTP tunnel to 127.0.0.1:80->7615 (1000)", "HTTP tunnel to 127.0.0.1:7615->7615 (999)",
                   "TCP connection to 127.0.0.1:7615 (998)"}},
        list_case{"ForcedTypeNamedTwiceTakesItsLastPosition",
                  with(usual, {"connect=127.0.0.1:7615", "force=direct httpt-direct;direct"}),
                  {"HTTP tunnel to 127.0.0.1:80->7615 (1000)", "HTTP tunnel to 127.0.0.1:7615->7615 (999)",
                   "TCP connection to 127.0.0.1:7615 (998)"}},
        list_case{"ForceOfUnknownTypesLeavesNothing", with(usual, {"connect=127.0.0.1:7615", "force=telnet"}), {}},
        list_case{"WebProxyAddsProxyAttempts",
                  with(usual, {"connect=127.0.0.1:7615", "http_proxy=127.0.0.9"}),
                  {"TCP connection to 127.0.0.1:7615 (1000)",
                   "HTTPS connection to 127.0.0.1:443 through web proxy 127.0.0.9:8080 (999)",
                   "HTTPS connection to 127.0.0.1:443 (998)",
                   "HTTP tunnel to 127.0.0.1:80->7615 through web proxy 127.0.0.9:8080 (997)",
                   "HTTP tunnel to 127.0.0.1:80->7615 (996)",
                   "HTTP tunnel to 127.0.0.1:7615->7615 through web proxy 127.0.0.9:8080 (995)",
                   "HTTP tunnel to 127.0.0.1:7615->7615 (994)"}}),
    [](const ::testing::TestParamInfo<list_case>& param_info) { return std::string(param_info.param.name); });

TEST(AttemptListEdges, DestinationWithoutPortFails)
{
    // Without httpt_port nothing can supply the missing port. The case PortAddedFromTheTunnelPort
    // uses the same address with that setting and succeeds.
    const auto result = at_list({"connect=127.0.0.1"});
    EXPECT_EQ(result.status, 1);
    // Nothing may be printed before the failure, so a caller never sees a partial list.
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Error parsing <address:ports...> parameter"), std::string::npos) << result.err;
}

TEST(AttemptListEdges, UnresolvableHostKeepsOnlyItsTunnels)
{
    if (!transport_test::private_network())
        GTEST_SKIP() << "name look-ups stay on the machine only in a private network namespace";
    // Names under .invalid are reserved and never resolve. Attempts that need an address drop out,
    // while a tunnel can carry the host name as text.
    const auto result = at_list(with(usual, {"connect=host.invalid:7615"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // The attempts that drop out use up no numbers: the first tunnel gets 1000.
    EXPECT_EQ(lines_of(result.out), (std::vector<std::string>{"HTTP tunnel to host.invalid:80->7615 (1000)",
                                                              "HTTP tunnel to host.invalid:7615->7615 (999)"}));
}

TEST(AttemptListEdges, TwoOfManyAdditionalServersFollowTheFirstHost)
{
    // The additional servers are separated by a space, a semicolon and a comma in turn. Neither
    // http nor https is set, so each destination that is used yields exactly one line.
    const auto result = at_list({"connect=127.0.0.1:7615", "original=many.example:7615",
                                 "additional=127.0.0.2 127.0.0.3;127.0.0.4,127.0.0.5"});
    // Both checks up here are assertions, because the lines are accessed by index below.
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "TCP connection to 127.0.0.1:7615 (1000)");
    // Which two servers are used is left open, so the test accepts any two of the four.
    const std::set<std::string> others{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::set<std::string> chosen;
    for (size_t i = 1; i < 3; ++i) {
        // "TCP connection to " is 18 characters long and each of these addresses 9, so this cuts
        // out the host without its port.
        const std::string host = lines[i].substr(18, 9);
        EXPECT_TRUE(others.count(host)) << lines[i];
        chosen.insert(host);
    }
    // The set drops duplicates, so a size of 2 shows that the same server was not picked twice.
    EXPECT_EQ(chosen.size(), 2u);
}

// The remembered last success and the list it changes.
bruk::AutoTransport::cmd attempt(const std::string& type, uint16_t port)
{
    bruk::AutoTransport::cmd c;
    c.type = type;
    c.addrs = {tIProcessId(0x7F000001, port)};
    return c;
}

// The record is taken by value, which gives the selector a named string to work with while callers
// pass the temporary result of pack().
std::vector<std::string> described(const bruk::AutoTransport::settings_map& settings, std::string remembered)
{
    bruk::AutoTransport selector(settings, remembered);
    // init() builds the list, so attempts() is read only after it.
    selector.init();
    std::vector<std::string> out;
    for (const auto& c : selector.attempts())
        out.push_back(c.description());
    return out;
}

TEST(LastSuccess, MatchingAttemptIsListedOnceFirst)
{
    // The remembered attempt moves to the front with 9999 and disappears from its usual place. The
    // others keep their numbers: 1000 is followed by 998, because 999 belonged to the HTTPS
    // attempt that moved.
    const auto list = described({{"connect", "127.0.0.1:7615"}, {"https", ""}, {"httpt_port", "7615"}},
                                attempt("https-direct", 443).pack());
    EXPECT_EQ(list, (std::vector<std::string>{"HTTPS connection to 127.0.0.1:443 (9999)",
                                              "TCP connection to 127.0.0.1:7615 (1000)",
                                              "HTTP tunnel to 127.0.0.1:7615->7615 (998)"}));
}

TEST(LastSuccess, TypeThatForceExcludesIsNotPlacedFirst)
{
    // The record names an HTTPS attempt, but force allows only "direct". The restriction wins over
    // the memory, so the record adds no line at all.
    const auto list = described({{"connect", "127.0.0.1:7615"}, {"https", ""}, {"force", "direct"}},
                                attempt("https-direct", 443).pack());
    EXPECT_EQ(list, (std::vector<std::string>{"TCP connection to 127.0.0.1:7615 (1000)"}));
}

TEST(LastSuccess, RecordThatIsNoAttemptFailsTheList)
{
    std::string remembered = "not a packed attempt";
    // Constructing the selector with the broken record does not fail yet. It is only unpacked in
    // init(), where the exception must come from.
    bruk::AutoTransport selector({{"connect", "127.0.0.1:7615"}}, remembered);
    EXPECT_THROW(selector.init(), bruk::exception);
}

}  // namespace
