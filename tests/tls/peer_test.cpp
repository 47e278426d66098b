// The driver's "tls connect" against real TLS servers: openssl s_server
// (TLS 1.0 and 1.2) and the Python test peer's TLS end, with certificates
// made by "openssl req" for this run.
#include "net/net_support.h"
#include "support/child_process.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::child_process;
using test_support::run_brukdrv;

const char* const suites = "AES256-SHA:AES128-SHA:@SECLEVEL=0";

// Owns a temporary directory with two self-signed certificates and their keys, "main" for the
// servers and "other" as a wrong pin. The paths are built from dir, so it has to be set before the
// first openssl run.
class certificates {
public:
    certificates()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/tls-test-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp");
        dir = pattern;
        for (const char* name : {"main", "other"}) {
            // -nodes leaves the key without a passphrase, so the servers can start with nobody to
            // type one.
            const auto made = test_support::run_process({OPENSSL_PATH, "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                                         "-keyout", key(name), "-out", cert(name), "-days", "2",
                                                         "-subj", std::string("/CN=") + name + ".test"});
            if (made.status != 0)
                throw std::runtime_error("openssl req: " + made.err);
        }
        // The same certificate as main.crt in binary form, for the case that pins a DER file.
        test_support::run_process({OPENSSL_PATH, "x509", "-in", cert("main"), "-outform", "DER", "-out", der()});
    }
    ~certificates() { test_support::run_process({"/bin/rm", "-rf", dir}); }

    std::string cert(const std::string& name) const { return dir + "/" + name + ".crt"; }
    std::string key(const std::string& name) const { return dir + "/" + name + ".key"; }
    std::string der() const { return dir + "/main.der"; }

private:
    std::string dir;
};

const certificates& certs()
{
    // Making RSA keys is slow, so one set serves every test. It is built at the first call and the
    // directory is removed when the program exits.
    static const certificates made;
    return made;
}

// The suites of the ClientHello in "openssl s_server -msg" output: the hex
// lines under the "ClientHello" line are the handshake message.
std::vector<int> traced_hello_suites(const std::string& trace)
{
    const size_t start = trace.find("ClientHello\n");
    if (start == std::string::npos)
        return {};
    // 12 is the length of "ClientHello\n", so reading starts at the first hex line.
    std::istringstream lines(trace.substr(start + 12));
    std::vector<int> bytes;
    std::string line;
    // The dump's lines are indented by four spaces, and the first line without that ends the
    // message.
    while (std::getline(lines, line) && line.rfind("    ", 0) == 0) {
        std::istringstream hex(line);
        std::string octet;
        while (hex >> octet)
            bytes.push_back(std::stoi(octet, nullptr, 16));
    }
    // Skips the handshake header of 4 bytes, the version of 2 and the random of 32, and so lands
    // on index 38, the length byte of the session id.
    size_t at = 4 + 2 + 32;
    if (bytes.size() <= at)
        return {};
    // Steps over that length byte and the id. With an empty id the suite list's length is then at
    // index 39.
    at += 1 + static_cast<size_t>(bytes[at]);
    std::vector<int> found;
    if (bytes.size() < at + 2)
        return {};
    // The length is big-endian and counts bytes, not suites: three suites give 6, and i takes the
    // values 0, 2 and 4.
    const size_t length = static_cast<size_t>((bytes[at] << 8) | bytes[at + 1]);
    // The second condition keeps the reads inside a trace that was cut short, which then yields
    // fewer suites.
    for (size_t i = 0; i + 1 < length && at + 3 + i < bytes.size(); i += 2)
        found.push_back((bytes[at + 2 + i] << 8) | bytes[at + 3 + i]);
    return found;
}

struct s_server_case {
    const char* name;
    const char* version_flag;
    bool pinned;
};

class OpensslServer : public ::testing::TestWithParam<s_server_case> {};

TEST_P(OpensslServer, RoundTripAndTheOfferedSuites)
{
    const s_server_case& c = GetParam();
    // The port is picked beforehand because s_server takes it on its command line.
    const std::string port = std::to_string(net_test::closed_port());
    // -msg prints the handshake messages that traced_hello_suites reads, and -naccept 1 ends the
    // server after one connection.
    child_process server({OPENSSL_PATH, "s_server", "-accept", "127.0.0.1:" + port, "-cert", certs().cert("main"),
                          "-key", certs().key("main"), c.version_flag, "-cipher", suites, "-msg", "-naccept", "1"});
    // s_server prints ACCEPT once it is listening. A client started earlier could be refused.
    ASSERT_TRUE(server.wait_for("ACCEPT")) << server.output_so_far();

    std::vector<std::string> args = {"tls", "connect", "127.0.0.1:" + port};
    if (c.pinned)
        args.push_back(certs().cert("main"));
    test_support::process_result client;
    // run_brukdrv returns when the client has ended, but the client needs the server's answer
    // first, so it runs beside this thread.
    std::thread run([&] { client = run_brukdrv(args, "ping\n"); });
    // The result is kept and asserted after the join. An ASSERT here could leave the test with the
    // thread still joinable, and its destructor would end the whole program.
    const bool got_ping = server.wait_for("ping\n");
    // The server sends this line, then ends the session when its input ends.
    server.write_input("pong\n");
    server.close_input();
    // From here on client may be read, as the thread that fills it has finished.
    run.join();
    ASSERT_TRUE(got_ping) << server.output_so_far() << client.err;
    EXPECT_EQ(client.status, 0) << client.err;
    EXPECT_EQ(client.out, "pong\n");
    // 0x00FF, the renegotiation signalling value, is not a suite.
    EXPECT_EQ(traced_hello_suites(server.output_so_far()), (std::vector<int>{0x0035, 0x002F, 0x00FF}));
}

INSTANTIATE_TEST_SUITE_P(Versions, OpensslServer,
                         ::testing::Values(s_server_case{"tls1_0_unverified", "-tls1", false},
                                           s_server_case{"tls1_0_pinned", "-tls1", true},
                                           s_server_case{"tls1_2_unverified", "-tls1_2", false},
                                           s_server_case{"tls1_2_pinned", "-tls1_2", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A response far longer than one read, whose last bytes share their read
// with the server's close notification: the driver must notice the end of
// the session then, not wait for bytes that never come.
TEST(OpensslWwwServer, BulkResponseEndsAtTheCloseNotification)
{
    std::string body;
    // A linear congruential generator gives the same 4 MiB in each run. The arithmetic wraps
    // modulo 2^32, and the top byte is used because the low bits of such a generator repeat
    // quickly. The first state is 1103527590, whose top byte is 65, an 'A'.
    for (uint32_t state = 1; body.size() < 4 * 1024 * 1024;) {
        state = state * 1103515245u + 12345u;
        body += static_cast<char>(state >> 24);
    }
    // With -WWW the server answers requests from files in its working directory, so the body goes
    // beside the certificates and the shell changes to that directory.
    const std::string dir = certs().cert("main").substr(0, certs().cert("main").rfind('/'));
    {
        std::ofstream file(dir + "/bulk.bin", std::ios::binary);
        file << body;
    }
    const std::string port = std::to_string(net_test::closed_port());
    // exec replaces the shell, so the process started here becomes the server itself.
    child_process server({"/bin/sh", "-c",
                          "cd '" + dir + "' && exec " OPENSSL_PATH " s_server -accept 127.0.0.1:" + port +
                              " -cert main.crt -key main.key -tls1_2 -cipher '" + suites + "' -WWW -naccept 1"});
    ASSERT_TRUE(server.wait_for("ACCEPT")) << server.output_so_far();

    const auto client = run_brukdrv({"tls", "connect", "127.0.0.1:" + port}, "GET /bulk.bin HTTP/1.0\r\n\r\n");
    EXPECT_EQ(client.status, 0) << client.err;
    const size_t head_end = client.out.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data on a
    // mismatch.
    EXPECT_TRUE(client.out.substr(head_end + 4) == body) << client.out.size() << " bytes received";
}

// The pin is a function so that certs() runs openssl when a case is tested and not while the table
// is built.
struct python_case {
    const char* name;
    std::string (*pin)();
    int status;
    const char* out;
};

class PythonPeer : public ::testing::TestWithParam<python_case> {};

TEST_P(PythonPeer, EchoesThroughTheLayerOrRefusesTheWrongPin)
{
    const python_case& c = GetParam();
    child_process peer({PYTHON_PATH, "-B", "-W", "error", std::string(TEST_SOURCE_DIR) + "/support/tls_echo.py",
                        certs().cert("main"), certs().key("main"), "5"});
    // The peer chooses its own port and reports it once it listens, so this call also waits for it
    // to be ready.
    const std::string port = std::to_string(peer.wait_listening());

    std::vector<std::string> args = {"tls", "connect", "127.0.0.1:" + port};
    const std::string pin = c.pin();
    // An empty pin means no third argument, and the driver then connects without verifying.
    if (!pin.empty())
        args.push_back(pin);
    const auto client = run_brukdrv(args, "hello");
    EXPECT_EQ(client.status, c.status) << client.err;
    EXPECT_EQ(client.out, c.out);
    // Expected in the refused case too, since the client sends its hello before it sees the
    // server's certificate.
    EXPECT_TRUE(peer.wait_for("client-hello suites=0035,002f,00ff\n")) << peer.output_so_far();
    if (c.status == 0) {
        EXPECT_TRUE(peer.wait_for("established version=TLSv1.2 cipher=AES256-SHA\n")) << peer.output_so_far();
        EXPECT_TRUE(peer.wait_for("closed\n")) << peer.output_so_far();
    } else {
        // With the wrong pin the driver reports the same check_error text that the filter's own
        // tests expect.
        EXPECT_NE(client.err.find("check_error"), std::string::npos) << client.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pins, PythonPeer,
    ::testing::Values(python_case{"unverified", [] { return std::string(); }, 0, "hello"},
                      python_case{"pinned_pem", [] { return certs().cert("main"); }, 0, "hello"},
                      python_case{"pinned_der", [] { return certs().der(); }, 0, "hello"},
                      python_case{"other_certificate", [] { return certs().cert("other"); }, 1, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TlsDriver, UsageAndUnreadablePin)
{
    // Wrong usage ends with status 2: a missing address, an address without a port, or an unknown
    // verb. Failures during a run end with 1.
    EXPECT_EQ(run_brukdrv({"tls", "connect"}).status, 2);
    EXPECT_EQ(run_brukdrv({"tls", "connect", "127.0.0.1"}).status, 2);
    EXPECT_EQ(run_brukdrv({"tls", "listen", "127.0.0.1:1"}).status, 2);

    // Gives the driver a real listening port, so that the unreadable pin is what fails and not the
    // connection.
    net_test::listener server;
    const auto client =
        run_brukdrv({"tls", "connect", "127.0.0.1:" + std::to_string(server.port), "/nonexistent/pin.pem"});
    EXPECT_EQ(client.status, 1);
    EXPECT_NE(client.err.find("cannot read /nonexistent/pin.pem"), std::string::npos) << client.err;
}

}  // namespace
