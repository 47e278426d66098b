// The 407 answer loop's edge cases against a scripted proxy: scheme choice,
// redirects and other answers, a vanished proxy, and where each NTLM message
// travels (with the challenge's body drained, or the attempt ended when that
// body has no known end).
#include "support/log_capture.h"
#include "support/scripted_proxy.h"
#include "support/test_clock.h"

#include "base/bruk_exception.h"
#include "base/xstd-text-b64.h"
#include "http/bruk_http_auth.h"
#include "net/bruk_set_mtu.h"

#include <gtest/gtest.h>

#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives make_auth against a local scripted proxy that gives one prepared answer after another and
// records each request head with the number of its connection. This provider supplies the same
// account whenever it is asked. Each test connects a socket, hands it over with the request and
// the settings, and then checks the returned status or the exception. The recorded heads show
// which scheme was tried on which connection, and captured log lines show the decisions in
// between. Further tests cover time-outs under a test clock, the send limits of a replaced
// connection, and the ways a user name can carry its domain.
class fixed_provider : public bruk::httpt_password {
public:
    explicit fixed_provider(std::string user = "DOM\\ann") : m_user(std::move(user)) {}

    // The flag and the text passed in are ignored, so a restarted exchange gets the same account
    // again.
    void httpt_password_event(bool, const std::string&, std::string& user, std::string& password) override
    {
        user = m_user;
        password = "pw";
    }

private:
    std::string m_user;
};

// Builds a challenge of 32 bytes: signature and type, an empty target name, the flags 0x8201, and
// the server's 8 bytes. The result ends its own header line but not the head, so callers can add
// further fields before the empty line.
std::string type2_field()
{
    const std::string message = std::string("NTLMSSP\0\x02\0\0\0", 12) + std::string(8, '\0') +
                                std::string("\x01\x82\0\0", 4) + "\x01\x23\x45\x67\x89\xab\xcd\xef";
    return "Proxy-Authenticate: NTLM " + xstd::encode_base64(message, xstd::base64_encoding).to_string() + "\r\n";
}

const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
// The three body bytes make sure that the loop copes with a 407 that carries content.
const std::string ntlm_offer = "HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM\r\nContent-Length: 3\r\n\r\nabc";

// One scripted exchange. The answers are used in order across connections, and an empty answer
// makes the proxy close without replying. Status 0 means that make_auth returned before it had
// read an answer.
struct loop_case {
    const char* name;
    std::string method;
    bool provider;
    std::vector<std::string> answers;
    int status;           // the answer make_auth returns, or -1 when it throws
    std::string error;    // the exception's text when it throws
    std::string log;      // a line that must have been logged
    // For each head the proxy read: the connection it came on and the scheme
    // word of its authorization ("" for none).
    std::vector<std::pair<int, std::string>> heads;
};

// Returns the word between the field name and the next space, so "Proxy-Authorization: NTLM abc"
// gives NTLM. NTLM's first and third messages therefore look alike here, and the connection
// numbers tell the cases apart.
std::string scheme_of(const std::string& head)
{
    const std::string field = "Proxy-Authorization: ";
    const size_t at = head.find(field);
    if (at == std::string::npos)
        return "";
    const size_t start = at + field.size();
    return head.substr(start, head.find(' ', start) - start);
}

TEST(AnswerLoop, ScriptedProxyCases)
{
    // NTLM authenticates a connection, so its third message must follow the challenge on the same
    // one; a challenge body without a known end makes that impossible and ends the attempt. In the
    // rejected case, connection 1 brings the offer, connection 2 carries messages 1 and 3, and the
    // refusal leads to a fresh request on 3 and a new first message on 4. That makes five answers
    // and five heads.
    const loop_case cases[] = {
        {"redirect", "GET", true,
         {"HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n"}, -1,
         ":Error in 'make_auth'", "Redirect (error): http://elsewhere/", {{1, ""}}},
        {"other status", "GET", true, {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"}, -1,
         ":Error in 'make_auth'", "", {{1, ""}}},
        {"proxy closes", "GET", true, {""}, -1, ":Error in 'get_response'", "No response: :Error in 'get_response'",
         {{1, ""}}},
        {"no provider", "GET", false, {ntlm_offer}, -1, ":Error in 'make_auth'", "", {{1, ""}}},
        {"no known scheme", "GET", true,
         {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n"}, -1,
         ":Error in 'make_auth'", "No known authentication algorithm", {{1, ""}}},
        {"digest preferred, broken offer skipped", "GET", true,
         {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"b\"\r\nProxy-Authenticate: NTLM\r\n"
          "Proxy-Authenticate: Digest realm=\"open\r\nProxy-Authenticate: Digest realm=\"r\", nonce=\"n\", "
          "qop=\"auth\"\r\nContent-Length: 0\r\n\r\n",
          ok},
         200, "", "Trying Digest", {{1, ""}, {2, "Digest"}}},
        {"ntlm before basic; type 3 on the challenge's connection after a chunked body", "GET", true,
         {"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"b\"\r\nProxy-Authenticate: NTLM\r\n"
          "Content-Length: 0\r\n\r\n",
          "HTTP/1.1 407 Auth\r\n" + type2_field() + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", ok},
         200, "", "NTLM user=[ann] host=[ws] domain=[DOM]", {{1, ""}, {2, "NTLM"}, {2, "NTLM"}}},
        {"type 2 challenge after another scheme's challenge", "GET", true,
         {ntlm_offer,
          "HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"b\"\r\n" + type2_field() +
              "Content-Length: 0\r\n\r\n",
          ok},
         200, "", "NTLM 2->3", {{1, ""}, {2, "NTLM"}, {2, "NTLM"}}},
        {"type 2 answer without a known end", "GET", true,
         {ntlm_offer, "HTTP/1.1 407 Auth\r\n" + type2_field() + "\r\nbody"}, -1, ":Error in 'make_auth'", "",
         {{1, ""}, {2, "NTLM"}}},
        {"rejected type 3 restarts on a new connection", "GET", true,
         {ntlm_offer, "HTTP/1.1 407 Auth\r\n" + type2_field() + "Content-Length: 0\r\n\r\n",
          "HTTP/1.1 407 Auth\r\nProxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n", ntlm_offer, ok},
         200, "", "NTLM authentication failed, restarting process",
         {{1, ""}, {2, "NTLM"}, {2, "NTLM"}, {3, ""}, {4, "NTLM"}}},
        {"post with a body goes out unread", "POST", true, {}, 0, "", "Assuming OK for POST", {{1, ""}}},
    };
    for (const auto& c : cases) {
        // Created anew for each case, so a line logged by an earlier case cannot satisfy a later
        // one.
        const test_support::log_capture log;
        auth_test::scripted_proxy proxy(c.answers);
        const tIProcessId endpoint(0x7f000001, static_cast<uint16_t>(proxy.port()));
        bruk::auth_param ap;
        if (c.provider)
            ap.provider = bruk::object<bruk::httpt_password>(new fixed_provider);
        ap.timeout = 5;
        ap.host = "ws";
        ap.domain = "machine";
        bruk::object<bruk::socket> sock(new bruk::socket(bruk::socket::tcp_socket, endpoint));
        sock->connect(5L);
        xstd::http request = xstd::get_http_request(c.method, "http://server/webaccess/00", 1, 1);
        // Announces a body that is never sent. The proxy has no answer scripted for this case, so
        // waiting for one could not succeed; make_auth must return at once and leave the body to
        // its caller.
        if (c.method == "POST")
            request.set_field("Content-Length", "500000");
        netbuf rest;
        try {
            const xstd::http answer = bruk::make_auth(&ap, endpoint, sock, request, rest);
            // Also catches a missing exception: an answer's status is not the -1 that marks a case
            // expected to throw.
            EXPECT_EQ(answer.status, c.status) << c.name;
        } catch (const bruk::exception& e) {
            EXPECT_EQ(c.status, -1) << c.name << ": " << e.description();
            EXPECT_EQ(e.description(), c.error) << c.name;
        }
        if (!c.log.empty()) {
            EXPECT_TRUE(log.contains(c.log)) << c.name;
        }
        // The proxy may still be reading the last head after make_auth is done.
        for (int i = 0; i < 2000 && proxy.heads().size() < c.heads.size(); ++i)
            usleep(10000);
        const auto heads = proxy.heads();
        // Stops the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(heads.size(), c.heads.size()) << c.name;
        for (size_t i = 0; i < heads.size(); ++i) {
            EXPECT_EQ(heads[i].first, c.heads[i].first) << c.name << " head " << i;
            EXPECT_EQ(scheme_of(heads[i].second), c.heads[i].second) << c.name << " head " << i;
        }
    }
}

struct drip_case {
    const char* name;
    auth_test::drip how;
    std::string method;
    std::vector<std::string> answers;
    int status;  // the answer make_auth returns, or -1 when it runs out of time
};

// A proxy that sends a byte now and then cannot stretch an exchange: the
// answer's head and its drained body share the exchange's time-out, however
// often a byte comes. Dripped fast enough, the answer still counts. Each
// dripped byte moves the test's clock by its interval, so the time-out falls
// after a fixed number of bytes (forty at 25 ms), long before a dripped
// answer is whole, whatever the machine's speed.
TEST(AnswerLoop, DrippingProxyEndsAtTheDeadline)
{
    using part = auth_test::drip::part;
    // Four hundred padding bytes at 25 ms each would take ten seconds, well past the one-second
    // limit.
    const std::string padded_ok = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(400, 'p') + "\r\nContent-Length: 0\r\n\r\n";
    const std::string long_body = "Content-Length: 400\r\n\r\n" + std::string(400, 'b');
    // In the two body cases the head arrives undelayed and the drained body runs out of time, even
    // for a CONNECT that was answered 200. The last case sends the 38 bytes of the short answer at
    // 1 ms each, 38 ms in all, and must succeed.
    const drip_case cases[] = {
        {"answer head", {part::answer, 25}, "GET", {padded_ok}, -1},
        {"CONNECT answer body", {part::body, 25}, "CONNECT", {"HTTP/1.1 200 OK\r\n" + long_body}, -1},
        {"NTLM challenge body", {part::body, 25}, "GET", {ntlm_offer, "HTTP/1.1 407 Auth\r\n" + type2_field() + long_body},
         -1},
        {"answer head in time", {part::answer, 1}, "GET", {ok}, 200},
    };
    // In seconds, as make_auth takes it; the check against the clock multiplies by 1000.
    constexpr long timeout = 1;
    for (const auto& c : cases) {
        test_support::test_clock clock;
        // The case holds just the part and the interval, so this round's clock is added here. The
        // clock is declared before the proxy and thus outlives it, which the pointer handed over
        // relies on.
        auth_test::scripted_proxy proxy(c.answers, {c.how.what, c.how.interval_ms, &clock});
        const tIProcessId endpoint(0x7f000001, static_cast<uint16_t>(proxy.port()));
        bruk::auth_param ap;
        ap.provider = bruk::object<bruk::httpt_password>(new fixed_provider);
        ap.timeout = timeout;
        ap.host = "ws";
        ap.domain = "machine";
        bruk::object<bruk::socket> sock = bruk::connect_tcp(endpoint, 0, 5L);
        netbuf rest;
        try {
            const xstd::http answer =
                bruk::make_auth(&ap, endpoint, sock, xstd::get_http_request(c.method, "server:443", 1, 1), rest);
            EXPECT_EQ(answer.status, c.status) << c.name;
        } catch (const bruk::exception& e) {
            EXPECT_EQ(c.status, -1) << c.name << ": " << e.description();
            // Another error would mean that the exchange broke for a different reason, and the
            // clock check confirms that the full limit had passed.
            EXPECT_EQ(e.description(), bruk::receive_timeout_e) << c.name;
            EXPECT_GE(clock.ms(), timeout * 1000) << c.name;
        }
        sock.reset();
    }
}

struct mtu_case {
    int mtu;
    int max_send;
    int max_send_buf;
};

// The connection that replaces the first after a 407 carries the same bound
// as a leg's own connection.
TEST(AnswerLoop, ReconnectKeepsMtu)
{
    // A limit of 4000 gives a send size of 4000 and a buffer of 6000, one and a half times as
    // much. Zero sets no limit and leaves the socket class's defaults.
    const mtu_case cases[] = {
        {4000, 4000, 6000},
        {0, bruk::socket::g_max_send, bruk::socket::g_max_send_buf},
    };
    for (const auto& c : cases) {
        auth_test::scripted_proxy proxy({"HTTP/1.1 407 Auth\r\nProxy-Authenticate: Basic realm=\"b\"\r\n"
                                         "Content-Length: 0\r\n\r\n",
                                         ok});
        const tIProcessId endpoint(0x7f000001, static_cast<uint16_t>(proxy.port()));
        bruk::auth_param ap;
        ap.provider = bruk::object<bruk::httpt_password>(new fixed_provider);
        ap.timeout = 5;
        // The same limit goes to the first connection below and into the settings, which make_auth
        // receives for the connection it opens itself.
        ap.mtu = c.mtu;
        bruk::object<bruk::socket> sock = bruk::connect_tcp(endpoint, c.mtu, 5L);
        // Kept for comparison alone and not to be dereferenced later, since make_auth replaces the
        // socket that sock refers to.
        const bruk::socket* first = sock.get();
        netbuf rest;
        EXPECT_EQ(bruk::make_auth(&ap, endpoint, sock, xstd::get_http_request("GET", "/", 1, 1), rest).status, 200);
        EXPECT_NE(sock.get(), first) << c.mtu;
        EXPECT_EQ(sock->max_send, c.max_send) << c.mtu;
        EXPECT_EQ(sock->max_send_buf, c.max_send_buf) << c.mtu;
        // Asks the kernel as well, since the members alone do not show that the option was set. A
        // buffer of 6000 is reported as 12000. Without a limit the kernel's size is not checked.
        if (c.mtu > 0) {
            int size = 0;
            socklen_t length = sizeof size;
            ASSERT_EQ(getsockopt(sock->fd, SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
            // Linux doubles the size asked for, for its bookkeeping.
            EXPECT_EQ(size, 2 * c.max_send_buf) << c.mtu;
        }
    }
}

struct ntlm_user_case {
    const char* given;
    const char* logged;
};

TEST(AnswerLoop, NtlmUserFormsGiveDomain)
{
    // A dot before the backslash stands for the local machine, so the domain comes from the
    // settings, as it does for a bare name. In the third form the @ is decisive: everything after
    // it is the domain, backslash included. Splitting at the backslash first would give the user
    // x.
    const ntlm_user_case cases[] = {
        {"DOM\\ann", "NTLM user=[ann] host=[ws] domain=[DOM]"},
        {".\\ann", "NTLM user=[ann] host=[ws] domain=[machine]"},
        {"ann@REALM\\x", "NTLM user=[ann] host=[ws] domain=[REALM\\x]"},
        {"ann", "NTLM user=[ann] host=[ws] domain=[machine]"},
    };
    for (const auto& c : cases) {
        const test_support::log_capture log;
        // The offer starts NTLM, then the empty answer closes the connection. The line with user,
        // host and domain is logged by then, so the exception expected below does not hide it.
        auth_test::scripted_proxy proxy({ntlm_offer, ""});
        const tIProcessId endpoint(0x7f000001, static_cast<uint16_t>(proxy.port()));
        bruk::auth_param ap;
        ap.provider = bruk::object<bruk::httpt_password>(new fixed_provider(c.given));
        ap.timeout = 5;
        ap.host = "ws";
        ap.domain = "machine";
        bruk::object<bruk::socket> sock(new bruk::socket(bruk::socket::tcp_socket, endpoint));
        sock->connect(5L);
        netbuf rest;
        EXPECT_THROW(bruk::make_auth(&ap, endpoint, sock, xstd::get_http_request("GET", "/", 1, 1), rest),
                     bruk::exception);
        EXPECT_TRUE(log.contains(c.logged)) << c.given;
    }
}

}  // namespace
